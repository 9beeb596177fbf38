<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Auralens</name>
    <message>
        <source> already exists in this folder.</source>
        <comment>After a file name in quotation marks: why a rename failed</comment>
        <translation> ist in diesem Ordner bereits vorhanden.</translation>
    </message>
    <message>
        <source> as an image.</source>
        <translation> nicht als Bild lesen.</translation>
    </message>
    <message>
        <source> of </source>
        <translation> von </translation>
    </message>
    <message>
        <source>&quot;</source>
        <comment>Opening quotation mark before a file name in the alert about a locked file</comment>
        <translation>„</translation>
    </message>
    <message>
        <source>&quot; is busy: another write to it is still running. Try again in a moment.</source>
        <comment>Alert text after the file name: another write holds the file</comment>
        <translation>&quot; ist belegt: Ein anderer Schreibvorgang läuft noch. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>&quot; is locked, or you don&apos;t have permission to change it.</source>
        <comment>Alert text after the file name: the file cannot be written</comment>
        <translation>“ ist gesperrt, oder es fehlt die Berechtigung, die Datei zu ändern.</translation>
    </message>
    <message>
        <source>&quot;%@&quot; could not be decoded to measure its loudness.</source>
        <comment>Alert line about one file of a ReplayGain write</comment>
        <translation>„%@“ konnte nicht dekodiert werden, um die Lautheit zu messen.</translation>
    </message>
    <message>
        <source>&quot;%@&quot; is silent: there is no loudness to adjust.</source>
        <comment>Alert line about one file of a ReplayGain write</comment>
        <translation>„%@“ ist stumm: Es gibt keine Lautheit anzugleichen.</translation>
    </message>
    <message>
        <source>&quot;%@&quot; was closed in the panel before the action could be carried out. Show it again and repeat the action.</source>
        <translation>„%@“ wurde im Fenster geschlossen, bevor die Aktion ausgeführt werden konnte. Zeigen Sie die Datei erneut an und wiederholen Sie die Aktion.</translation>
    </message>
    <message>
        <source>&quot;, so the file was left as it was.</source>
        <comment>Alert text after the file name; it follows &apos;Saving would have lost other tags or pictures in&apos;</comment>
        <translation>“ verloren gegangen, daher blieb die Datei unverändert.</translation>
    </message>
    <message>
        <source>&quot;.</source>
        <comment>Closing quotation mark and full stop after the file name in the alert</comment>
        <translation>“ schreiben.</translation>
    </message>
    <message>
        <source>%@ average</source>
        <comment>Average bitrate of a VBR/ABR file, e.g. 192 kbps average</comment>
        <translation>%@ Durchschnitt</translation>
    </message>
    <message>
        <source>%@ dBTP</source>
        <comment>True peak level in decibels</comment>
        <translation>%@ dBTP</translation>
    </message>
    <message>
        <source>%@ does not read as Thunar expects it (%@); it was left as it is. Repair or move it, then try again.</source>
        <translation>%@ ist nicht so aufgebaut, wie Thunar es erwartet (%@); die Datei blieb unverändert. Reparieren oder verschieben Sie sie und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>%@ ended with status %lld.</source>
        <translation>%@ wurde mit Status %lld beendet.</translation>
    </message>
    <message>
        <source>%@ in folder</source>
        <comment>Cover art taken from an image file next to the track; %@ is its file name</comment>
        <translation>%@ im Ordner</translation>
    </message>
    <message>
        <source>%@ is a symbolic link, not a folder of your own; Auralens does not put its socket there. Remove it and start Auralens again.</source>
        <translation>%@ ist ein symbolischer Link, kein eigener Ordner; Auralens legt seinen Socket nicht dort an. Entfernen Sie ihn und starten Sie Auralens erneut.</translation>
    </message>
    <message>
        <source>%@ is not a folder; Auralens does not put its socket there. Remove it and start Auralens again.</source>
        <translation>%@ ist kein Ordner; Auralens legt seinen Socket nicht dort an. Entfernen Sie ihn und starten Sie Auralens erneut.</translation>
    </message>
    <message>
        <source>%@ is not Auralens&apos;s; it was left as it is.</source>
        <translation>%@ gehört nicht zu Auralens; die Datei blieb unverändert.</translation>
    </message>
    <message>
        <source>%@ is not installed</source>
        <comment>Alert title; %@ is the name of a companion app</comment>
        <translation>%@ ist nicht installiert</translation>
    </message>
    <message>
        <source>%@ isn&apos;t installed (it comes with xdg-utils).</source>
        <translation>%@ ist nicht installiert (es gehört zu xdg-utils).</translation>
    </message>
    <message>
        <source>%@ kHz</source>
        <translation>%@ kHz</translation>
    </message>
    <message>
        <source>%@ LU</source>
        <comment>Loudness range in loudness units</comment>
        <translation>%@ LU</translation>
    </message>
    <message>
        <source>%@ LUFS</source>
        <translation>%@ LUFS</translation>
    </message>
    <message>
        <source>%@ works best from an applications folder such as ~/Applications. It can move itself there and relaunch.</source>
        <translation>%@ funktioniert am besten aus dem Programme-Ordner. Es kann sich selbst dorthin verschieben und neu starten.</translation>
    </message>
    <message>
        <source>%@ · %@</source>
        <translation>%@ · %@</translation>
    </message>
    <message>
        <source>%@ · true peak %@</source>
        <translation>%@ · True Peak %@</translation>
    </message>
    <message>
        <source>%@ · true peak %@ · range %@</source>
        <translation>%@ · True Peak %@ · Lautheitsbereich %@</translation>
    </message>
    <message>
        <source>%lld bit</source>
        <translation>%lld Bit</translation>
    </message>
    <message>
        <source>%lld bytes</source>
        <comment>File size</comment>
        <translation>%lld Byte</translation>
    </message>
    <message>
        <source>%lld days</source>
        <translation>%lld Tagen</translation>
    </message>
    <message>
        <source>%lld kbps</source>
        <translation>%lld kbit/s</translation>
    </message>
    <message>
        <source>%lld months</source>
        <translation>%lld Monaten</translation>
    </message>
    <message>
        <source>%lld of %lld</source>
        <translation>%lld von %lld</translation>
    </message>
    <message>
        <source>%lld years</source>
        <translation>%lld Jahren</translation>
    </message>
    <message>
        <source>1 byte</source>
        <comment>File size</comment>
        <translation>1 Byte</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 Tag</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 Monat</translation>
    </message>
    <message>
        <source>1 year</source>
        <translation>1 Jahr</translation>
    </message>
    <message>
        <source>16-bit padded to %lld</source>
        <comment>Lossless check: a 24-bit file holding 16-bit samples</comment>
        <translation>16 Bit, auf %lld Bit aufgefüllt</translation>
    </message>
    <message>
        <source>A file named </source>
        <comment>Before a file name in quotation marks</comment>
        <translation>Eine Datei namens </translation>
    </message>
    <message>
        <source>A new version of Auralens is available</source>
        <translation>Eine neue Version von Auralens ist verfügbar</translation>
    </message>
    <message>
        <source>A running copy of Auralens does not answer on %@.</source>
        <translation>Eine laufende Kopie von Auralens antwortet nicht auf %@.</translation>
    </message>
    <message>
        <source>A third of the way in</source>
        <translation>Ab einem Drittel</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>About Auralens</source>
        <translation>Über Auralens</translation>
    </message>
    <message>
        <source>Add Cover Art</source>
        <translation>Cover hinzufügen</translation>
    </message>
    <message>
        <source>Add Cover Art…</source>
        <translation>Cover hinzufügen …</translation>
    </message>
    <message>
        <source>Add to GNOME&apos;s Keyboard Shortcuts</source>
        <translation>Zu den GNOME-Tastenkombinationen hinzufügen</translation>
    </message>
    <message>
        <source>Add ⌘, ⌥ or ⌃</source>
        <translation>⌘, ⌥ oder ⌃ hinzufügen</translation>
    </message>
    <message>
        <source>Administrator rights are needed, but %@ isn&apos;t installed.</source>
        <translation>Dafür sind Administratorrechte nötig, aber %@ ist nicht installiert.</translation>
    </message>
    <message>
        <source>Administrator rights could not be requested.</source>
        <translation>Administratorrechte konnten nicht angefordert werden.</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>album %@</source>
        <comment>ReplayGain album gain, e.g. album -5.91 dB</comment>
        <translation>Album %@</translation>
    </message>
    <message>
        <source>album %@, peak %@</source>
        <translation>Album %@, Spitze %@</translation>
    </message>
    <message>
        <source>Album artist</source>
        <translation>Albuminterpret</translation>
    </message>
    <message>
        <source>An interrupted write had left &quot;%@&quot; incomplete; it was put back as it was before that write.</source>
        <comment>%@ is the path of an audio file</comment>
        <translation>Ein unterbrochener Schreibvorgang hatte &quot;%@&quot; unvollständig hinterlassen; die Datei wurde in den Zustand vor diesem Schreibvorgang zurückversetzt.</translation>
    </message>
    <message>
        <source>An interrupted write left a copy of an audio file at &quot;%@&quot;; it was kept in case it is the only intact copy.</source>
        <comment>%@ is the path of the copy</comment>
        <translation>Ein unterbrochener Schreibvorgang hat eine Kopie einer Audiodatei unter &quot;%@&quot; hinterlassen; sie wurde behalten, falls sie die einzige unbeschädigte Kopie ist.</translation>
    </message>
    <message>
        <source>An interrupted write to &quot;%@&quot; left a copy at &quot;%@&quot; that may be the only intact one; it was kept. Compare it with the file and delete the one you do not need.</source>
        <comment>The first %@ is the path of the audio file, the second the path of the copy</comment>
        <translation>Ein unterbrochener Schreibvorgang in &quot;%@&quot; hat unter &quot;%@&quot; eine Kopie hinterlassen, die vielleicht die einzige unbeschädigte ist; sie wurde behalten. Vergleichen Sie sie mit der Datei und löschen Sie die, die Sie nicht brauchen.</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Artist: %@
Title: %@</source>
        <translation>Interpret: %@
Titel: %@</translation>
    </message>
    <message>
        <source>Audio</source>
        <comment>Section header in the info panel: technical details</comment>
        <translation>Audio</translation>
    </message>
    <message>
        <source>Auralens %@ is available. You have %@.</source>
        <translation>Auralens %@ ist verfügbar. Sie haben %@.</translation>
    </message>
    <message>
        <source>Auralens %@ is the latest version.</source>
        <translation>Auralens %@ ist die neueste Version.</translation>
    </message>
    <message>
        <source>Auralens can&apos;t read </source>
        <translation>Auralens kann </translation>
    </message>
    <message>
        <source>Auralens can&apos;t write tags to &quot;</source>
        <comment>Alert text before a file name; the file name and a closing quotation mark follow</comment>
        <translation>Auralens kann keine Tags in „</translation>
    </message>
    <message>
        <source>Auralens couldn&apos;t be copied to &quot;%@&quot;.</source>
        <translation>Auralens konnte nicht nach „%@“ kopiert werden.</translation>
    </message>
    <message>
        <source>Auralens needs the accessibility bus</source>
        <translation>Auralens braucht den Barrierefreiheitsdienst</translation>
    </message>
    <message>
        <source>Auralens reads the file manager&apos;s selection through the desktop&apos;s accessibility service. Install at-spi2-core and log in again, or turn on &quot;Assistive Technologies&quot; in your desktop&apos;s accessibility settings.</source>
        <translation>Auralens liest die Auswahl des Dateimanagers über den Barrierefreiheitsdienst der Arbeitsumgebung. Installieren Sie at-spi2-core und melden Sie sich neu an, oder schalten Sie „Hilfstechnologien“ in den Barrierefreiheitseinstellungen Ihrer Arbeitsumgebung ein.</translation>
    </message>
    <message>
        <source>Auralens Settings</source>
        <translation>Auralens-Einstellungen</translation>
    </message>
    <message>
        <source>bad gateway</source>
        <translation>ungültiges Gateway</translation>
    </message>
    <message>
        <source>bad request</source>
        <translation>ungültige Anfrage</translation>
    </message>
    <message>
        <source>Bit depth</source>
        <translation>Bittiefe</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>Can&apos;t decode this file</source>
        <translation>Diese Datei kann nicht dekodiert werden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Canceled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Cannot create the folder %@ for Auralens&apos;s socket: %@</source>
        <translation>Der Ordner %@ für den Socket von Auralens kann nicht angelegt werden: %@</translation>
    </message>
    <message>
        <source>Cannot create the folder of %@.</source>
        <translation>Der Ordner von %@ kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Cannot keep a copy of %@ in %@; the file was left as it is.</source>
        <translation>Von %@ kann keine Kopie in %@ angelegt werden; die Datei blieb unverändert.</translation>
    </message>
    <message>
        <source>Cannot listen on %@: %@</source>
        <translation>Auf %@ kann nicht gewartet werden: %@</translation>
    </message>
    <message>
        <source>Cannot read %@: %@</source>
        <translation>%@ kann nicht gelesen werden: %@</translation>
    </message>
    <message>
        <source>Cannot remove %@.</source>
        <translation>%@ kann nicht entfernt werden.</translation>
    </message>
    <message>
        <source>Cannot use the folder %@ for Auralens&apos;s socket: %@</source>
        <translation>Der Ordner %@ kann nicht für den Socket von Auralens verwendet werden: %@</translation>
    </message>
    <message>
        <source>Cannot write %@: %@</source>
        <translation>%@ kann nicht geschrieben werden: %@</translation>
    </message>
    <message>
        <source>CBR (no VBR header)</source>
        <translation>CBR (kein VBR-Header)</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Check for updates automatically</source>
        <translation>Automatisch nach Updates suchen</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message>
        <source>checking…</source>
        <comment>Lossless check row while the file is being analyzed</comment>
        <translation>wird geprüft …</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Choose an image to embed in the track as its cover art.</source>
        <translation>Wähle ein Bild, das als Cover in den Titel eingebettet wird.</translation>
    </message>
    <message>
        <source>Click to enlarge, drag to save</source>
        <translation>Klicken zum Vergrößern, ziehen zum Sichern</translation>
    </message>
    <message>
        <source>client error</source>
        <translation>Fehler der Anfrage</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Codec</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Kommentar</translation>
    </message>
    <message>
        <source>Composer</source>
        <translation>Komponist</translation>
    </message>
    <message>
        <source>Container</source>
        <comment>Info row: file container format, e.g. Ogg, MP4, ASF</comment>
        <translation>Container</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Konvertieren</translation>
    </message>
    <message>
        <source>Convert with %@</source>
        <translation>Mit %@ konvertieren</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copy as text</source>
        <translation>Als Text kopieren</translation>
    </message>
    <message>
        <source>Copy File</source>
        <translation>Datei kopieren</translation>
    </message>
    <message>
        <source>Copy Info</source>
        <translation>Infos kopieren</translation>
    </message>
    <message>
        <source>Copy Row</source>
        <translation>Zeile kopieren</translation>
    </message>
    <message>
        <source>Copy Value</source>
        <translation>Wert kopieren</translation>
    </message>
    <message>
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates</source>
        <translation>Suche nach Updates fehlgeschlagen</translation>
    </message>
    <message>
        <source>Couldn&apos;t install the update. %@</source>
        <translation>Das Update konnte nicht installiert werden. %@</translation>
    </message>
    <message>
        <source>Couldn&apos;t move to the applications folder</source>
        <translation>Verschieben in den Programme-Ordner nicht möglich</translation>
    </message>
    <message>
        <source>Couldn&apos;t rename the file</source>
        <translation>Die Datei konnte nicht umbenannt werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the cover art</source>
        <translation>Das Cover konnte nicht gesichert werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the tag</source>
        <translation>Das Tag konnte nicht gesichert werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t send &quot;%@&quot; by email.</source>
        <translation>„%@“ konnte nicht per E-Mail gesendet werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t show &quot;%@&quot; in its folder.</source>
        <translation>„%@“ konnte nicht im Ordner angezeigt werden.</translation>
    </message>
    <message>
        <source>Couldn&apos;t undo the ReplayGain write of every file</source>
        <translation>Das Schreiben von ReplayGain konnte nicht bei jeder Datei widerrufen werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t write ReplayGain</source>
        <translation>ReplayGain konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t write ReplayGain to %lld of %lld files</source>
        <translation>ReplayGain konnte in %lld von %lld Dateien nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Cover Art</source>
        <translation>Cover</translation>
    </message>
    <message>
        <source>Cover art</source>
        <translation>Cover</translation>
    </message>
    <message>
        <source>Date</source>
        <comment>Tag label: release date or year</comment>
        <translation>Datum</translation>
    </message>
    <message>
        <source>dB</source>
        <comment>Unit of the spectrogram&apos;s colour scale</comment>
        <translation>dB</translation>
    </message>
    <message>
        <source>Decoding by FFmpeg %@, licensed under %@.</source>
        <translation>Dekodierung durch FFmpeg %@, Lizenz %@.</translation>
    </message>
    <message>
        <source>Disc</source>
        <comment>Tag label: disc number in a multi-disc album</comment>
        <translation>CD</translation>
    </message>
    <message>
        <source>Do Not Move</source>
        <translation>Nicht verschieben</translation>
    </message>
    <message>
        <source>Do not show this message again</source>
        <translation>Diese Meldung nicht mehr anzeigen</translation>
    </message>
    <message>
        <source>Download in Browser</source>
        <translation>Im Browser laden</translation>
    </message>
    <message>
        <source>Downloading…</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Downloading… %@ of %@</source>
        <translation>Wird geladen … %@ von %@</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Edit</source>
        <comment>Context menu of a tag row: start editing it</comment>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Edits the tag</source>
        <translation>Bearbeitet das Tag</translation>
    </message>
    <message>
        <source>embedded</source>
        <comment>Cover art stored inside the audio file</comment>
        <translation>eingebettet</translation>
    </message>
    <message>
        <source>Encoded by</source>
        <translation>Kodiert von</translation>
    </message>
    <message>
        <source>Encoder</source>
        <translation>Encoder</translation>
    </message>
    <message>
        <source>Encoding</source>
        <comment>Info row: how an MP3 was encoded (CBR/VBR, encoder, preset)</comment>
        <translation>Kodierung</translation>
    </message>
    <message>
        <source>Extensions</source>
        <translation>Endungen</translation>
    </message>
    <message>
        <source>File</source>
        <comment>Section header in the info panel: the file itself</comment>
        <translation>Datei</translation>
    </message>
    <message>
        <source>File types</source>
        <translation>Dateitypen</translation>
    </message>
    <message>
        <source>Fill In Tags from Name</source>
        <translation>Tags aus Namen übernehmen</translation>
    </message>
    <message>
        <source>Find Lyrics</source>
        <translation>Liedtext suchen</translation>
    </message>
    <message>
        <source>Find lyrics with %@</source>
        <translation>Liedtext mit %@ suchen</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>verboten</translation>
    </message>
    <message>
        <source>gateway timed out</source>
        <translation>Zeitüberschreitung am Gateway</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Genres</source>
        <translation>Genres</translation>
    </message>
    <message>
        <source>genuine</source>
        <comment>Lossless check verdict: the file holds full-band lossless audio</comment>
        <translation>echt</translation>
    </message>
    <message>
        <source>Get It Free</source>
        <translation>Kostenlos laden</translation>
    </message>
    <message>
        <source>GNOME now runs Auralens on %@.</source>
        <translation>GNOME startet Auralens jetzt mit %@.</translation>
    </message>
    <message>
        <source>Hide</source>
        <comment>Collapse the full lyrics</comment>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>inconclusive (cut-off %@ kHz, may be the recording&apos;s own)</source>
        <comment>Lossless check verdict: a sharp cut-off without other signs of lossy coding</comment>
        <translation>nicht eindeutig (Grenzfrequenz %@ kHz, evtl. von der Aufnahme selbst)</translation>
    </message>
    <message>
        <source>inconclusive (little high-frequency content)</source>
        <comment>Lossless check verdict when the file has too little treble to judge</comment>
        <translation>nicht eindeutig (wenig Höhen)</translation>
    </message>
    <message>
        <source>inconclusive (too short)</source>
        <comment>Lossless check verdict for a file of a few seconds</comment>
        <translation>nicht eindeutig (zu kurz)</translation>
    </message>
    <message>
        <source>Install for All Users in %@</source>
        <translation>Für alle Benutzer in %@ installieren</translation>
    </message>
    <message>
        <source>Install Update</source>
        <translation>Update installieren</translation>
    </message>
    <message>
        <source>Installed the Nautilus extension: %@ (Nautilus loads it when it starts again: nautilus -q)</source>
        <translation>Nautilus-Erweiterung installiert: %@ (Nautilus lädt sie beim nächsten Start: nautilus -q)</translation>
    </message>
    <message>
        <source>Installed the Thunar action &quot;%@&quot;: %@</source>
        <translation>Thunar-Aktion „%@“ installiert: %@</translation>
    </message>
    <message>
        <source>Installed the Thunar shortcut %@: %@ (Thunar reads it when it starts again: thunar -q)</source>
        <translation>Thunar-Tastenkürzel %@ installiert: %@ (Thunar liest es beim nächsten Start: thunar -q)</translation>
    </message>
    <message>
        <source>Installing…</source>
        <translation>Wird installiert …</translation>
    </message>
    <message>
        <source>internal server error</source>
        <translation>interner Serverfehler</translation>
    </message>
    <message>
        <source>It can&apos;t be undone. Save it first if you may need it later.</source>
        <translation>Das lässt sich nicht widerrufen. Sichere es vorher, falls du es später noch brauchst.</translation>
    </message>
    <message>
        <source>It&apos;s a free app that finds and adds missing lyrics to your music.</source>
        <translation>Eine kostenlose App, die fehlende Liedtexte findet und zu Ihrer Musik hinzufügt.</translation>
    </message>
    <message>
        <source>It&apos;s a free converter for MP3, FLAC, WMA, APE, Opus and 20+ other formats.</source>
        <translation>Ein kostenloser Konverter für MP3, FLAC, WMA, APE, Opus und über 20 weitere Formate.</translation>
    </message>
    <message>
        <source>Keep the file&apos;s modification date when editing tags</source>
        <translation>Änderungsdatum beim Bearbeiten von Tags beibehalten</translation>
    </message>
    <message>
        <source>kHz</source>
        <comment>Frequency axis of the spectrogram</comment>
        <translation>kHz</translation>
    </message>
    <message>
        <source>Label</source>
        <comment>Record label tag</comment>
        <translation>Label</translation>
    </message>
    <message>
        <source>Launch at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>likely transcoded from lossy (cut-off %@ kHz)</source>
        <comment>Lossless check verdict with the cut-off frequency</comment>
        <translation>vermutlich aus verlustbehaftetem Material umgewandelt (Grenzfrequenz %@ kHz)</translation>
    </message>
    <message>
        <source>likely transcoded from lossy (cut-off %@ kHz, %@)</source>
        <comment>Lossless check verdict; the cut-off frequency, then the likely source such as MP3 ~128 kbps</comment>
        <translation>vermutlich aus verlustbehaftetem Material umgewandelt (Grenzfrequenz %@ kHz, %@)</translation>
    </message>
    <message>
        <source>lossless</source>
        <comment>Codec quality, after the codec name</comment>
        <translation>verlustfrei</translation>
    </message>
    <message>
        <source>Lossless check</source>
        <comment>Info row: whether a lossless file was made from lossy audio</comment>
        <translation>Verlustfrei-Prüfung</translation>
    </message>
    <message>
        <source>lossy</source>
        <comment>Codec quality, after the codec name</comment>
        <translation>verlustbehaftet</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translation>Lautheit</translation>
    </message>
    <message>
        <source>lowpass %@ kHz</source>
        <translation>Tiefpass %@ kHz</translation>
    </message>
    <message>
        <source>Lyrics</source>
        <translation>Liedtext</translation>
    </message>
    <message>
        <source>measured %@</source>
        <comment>ReplayGain row: the gain the measurement gives, e.g. measured -6.21 dB</comment>
        <translation>gemessen %@</translation>
    </message>
    <message>
        <source>measured %@, peak %@</source>
        <comment>ReplayGain row: the gain and peak the measurement gives</comment>
        <translation>gemessen %@, Spitze %@</translation>
    </message>
    <message>
        <source>Measuring and writing ReplayGain… %lld of %lld</source>
        <translation>ReplayGain wird gemessen und geschrieben … %lld von %lld</translation>
    </message>
    <message>
        <source>measuring…</source>
        <comment>Loudness row while the file is being analyzed</comment>
        <translation>wird gemessen …</translation>
    </message>
    <message>
        <source>mono</source>
        <comment>Channel layout</comment>
        <translation>mono</translation>
    </message>
    <message>
        <source>Move to your applications folder?</source>
        <translation>In den Programme-Ordner verschieben?</translation>
    </message>
    <message>
        <source>Move to ~/Applications</source>
        <translation>In den Programme-Ordner verschieben</translation>
    </message>
    <message>
        <source>Name</source>
        <comment>Info row: the file name</comment>
        <translation>Name</translation>
    </message>
    <message>
        <source>Nautilus loads the extension only with python3-nautilus installed (sudo apt install python3-nautilus).</source>
        <translation>Nautilus lädt die Erweiterung nur, wenn python3-nautilus installiert ist (sudo apt install python3-nautilus).</translation>
    </message>
    <message>
        <source>Next File</source>
        <translation>Nächste Datei</translation>
    </message>
    <message>
        <source>Next selected file (→ or ↓)</source>
        <translation>Nächste ausgewählte Datei (→ oder ↓)</translation>
    </message>
    <message>
        <source>No audio output device is available.</source>
        <translation>Es ist kein Audioausgabegerät verfügbar.</translation>
    </message>
    <message>
        <source>No file manager answered, and the folder could not be opened: %@</source>
        <translation>Kein Dateimanager hat geantwortet, und der Ordner konnte nicht geöffnet werden: %@</translation>
    </message>
    <message>
        <source>no longer exists</source>
        <translation>existiert nicht mehr</translation>
    </message>
    <message>
        <source>No mail program could be started: %@</source>
        <translation>Kein E-Mail-Programm konnte gestartet werden: %@</translation>
    </message>
    <message>
        <source>No Nautilus extension to remove: %@</source>
        <translation>Keine Nautilus-Erweiterung zu entfernen: %@</translation>
    </message>
    <message>
        <source>No other apps</source>
        <translation>Keine anderen Apps</translation>
    </message>
    <message>
        <source>No Thunar action to remove: %@</source>
        <translation>Keine Thunar-Aktion zu entfernen: %@</translation>
    </message>
    <message>
        <source>No Thunar shortcut to remove: %@</source>
        <translation>Kein Thunar-Tastenkürzel zu entfernen: %@</translation>
    </message>
    <message>
        <source>none stored</source>
        <comment>ReplayGain row of a file without ReplayGain tags, before the measured gain</comment>
        <translation>keine gespeichert</translation>
    </message>
    <message>
        <source>Not an audio file</source>
        <translation>Keine Audiodatei</translation>
    </message>
    <message>
        <source>Not an audio file FFmpeg can read</source>
        <translation>Keine Audiodatei, die FFmpeg lesen kann</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>nicht gefunden</translation>
    </message>
    <message>
        <source>Nothing is connected to the audio output.</source>
        <translation>Mit der Audioausgabe ist nichts verbunden.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>On sway or i3, add this line to the configuration file:
%@
On Hyprland:
%@</source>
        <translation>Schreibe unter sway oder i3 diese Zeile in die Konfigurationsdatei:
%@
Unter Hyprland:
%@</translation>
    </message>
    <message>
        <source>Open in %@. The arrow lists other apps.</source>
        <translation>In %@ öffnen. Der Pfeil zeigt weitere Apps.</translation>
    </message>
    <message>
        <source>Open with %@</source>
        <translation>Öffnen mit %@</translation>
    </message>
    <message>
        <source>Path</source>
        <comment>The panel&apos;s last line: the file&apos;s full path</comment>
        <translation>Pfad</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Performer</source>
        <translation>Ausführende</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Play every file at the same loudness</source>
        <translation>Jede Datei gleich laut abspielen</translation>
    </message>
    <message>
        <source>playback gain limited to %@ dB by the true peak</source>
        <comment>Loudness row: normalisation plays the file quieter than the target so that its true peak stays below -1 dBTP</comment>
        <translation>Wiedergabepegel wegen des True Peak auf %@ dB begrenzt</translation>
    </message>
    <message>
        <source>Playback Position</source>
        <translation>Wiedergabeposition</translation>
    </message>
    <message>
        <source>Please try again later.</source>
        <translation>Bitte versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>Press a shortcut…</source>
        <translation>Tastenkürzel drücken …</translation>
    </message>
    <message>
        <source>Previous File</source>
        <translation>Vorherige Datei</translation>
    </message>
    <message>
        <source>Previous selected file (← or ↑)</source>
        <translation>Vorherige ausgewählte Datei (← oder ↑)</translation>
    </message>
    <message>
        <source>Quit Auralens</source>
        <translation>Auralens beenden</translation>
    </message>
    <message>
        <source>Reading this file took too long</source>
        <translation>Das Lesen dieser Datei hat zu lange gedauert</translation>
    </message>
    <message>
        <source>redirected</source>
        <translation>umgeleitet</translation>
    </message>
    <message>
        <source>Remind Me Later</source>
        <translation>Später erinnern</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Remove Cover Art</source>
        <translation>Cover entfernen</translation>
    </message>
    <message>
        <source>Remove the cover art from the track?</source>
        <translation>Das Cover aus dem Titel entfernen?</translation>
    </message>
    <message>
        <source>Removed the Nautilus extension: %@</source>
        <translation>Nautilus-Erweiterung entfernt: %@</translation>
    </message>
    <message>
        <source>Removed the Thunar action: %@</source>
        <translation>Thunar-Aktion entfernt: %@</translation>
    </message>
    <message>
        <source>Removed the Thunar shortcut: %@</source>
        <translation>Thunar-Tastenkürzel entfernt: %@</translation>
    </message>
    <message>
        <source>Remove…</source>
        <translation>Entfernen …</translation>
    </message>
    <message>
        <source>Rename from Tags</source>
        <translation>Aus Tags umbenennen</translation>
    </message>
    <message>
        <source>Replace Cover Art</source>
        <translation>Cover ersetzen</translation>
    </message>
    <message>
        <source>Replace…</source>
        <translation>Ersetzen …</translation>
    </message>
    <message>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <source>ReplayGain not written</source>
        <translation>ReplayGain nicht geschrieben</translation>
    </message>
    <message>
        <source>ReplayGain put back in %lld of %lld files</source>
        <comment>After undoing a ReplayGain write</comment>
        <translation>ReplayGain in %lld von %lld Dateien wiederhergestellt</translation>
    </message>
    <message>
        <source>ReplayGain written</source>
        <translation>ReplayGain geschrieben</translation>
    </message>
    <message>
        <source>ReplayGain written to %lld of %lld files</source>
        <translation>ReplayGain in %lld von %lld Dateien geschrieben</translation>
    </message>
    <message>
        <source>Reset to Defaults</source>
        <translation>Auf Standard zurücksetzen</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Save Cover Art</source>
        <translation>Cover sichern</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Sichern …</translation>
    </message>
    <message>
        <source>Saving would have lost other tags or pictures in &quot;</source>
        <comment>Alert text before a file name; the file name and the text after it follow</comment>
        <translation>Beim Sichern wären andere Tags oder Bilder in „</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Wird gesichert …</translation>
    </message>
    <message>
        <source>Select an audio file in the file manager and press the shortcut. It only works while the file manager is active, so other apps keep the key.</source>
        <translation>Wähle im Dateimanager eine Audiodatei aus und drücke das Tastenkürzel. Es wirkt nur, solange der Dateimanager aktiv ist – andere Apps behalten die Taste.</translation>
    </message>
    <message>
        <source>Send anonymous usage statistics</source>
        <translation>Anonyme Nutzungsstatistiken senden</translation>
    </message>
    <message>
        <source>Send by Email…</source>
        <translation>Per E-Mail senden …</translation>
    </message>
    <message>
        <source>server error</source>
        <translation>Serverfehler</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>Dienst nicht verfügbar</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen …</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Teilen</translation>
    </message>
    <message>
        <source>Show All</source>
        <comment>Expand the full lyrics</comment>
        <translation>Alles zeigen</translation>
    </message>
    <message>
        <source>Show All Tags (%lld)</source>
        <translation>Alle Tags zeigen (%lld)</translation>
    </message>
    <message>
        <source>Show audio info</source>
        <translation>Audio-Infos anzeigen</translation>
    </message>
    <message>
        <source>Show in Auralens</source>
        <translation>In Auralens zeigen</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Im Ordner zeigen</translation>
    </message>
    <message>
        <source>Show Less</source>
        <translation>Weniger zeigen</translation>
    </message>
    <message>
        <source>silence</source>
        <comment>Loudness of a file that is completely silent</comment>
        <translation>Stille</translation>
    </message>
    <message>
        <source>Since then, %lld versions have been released.</source>
        <translation>Seitdem sind %lld Versionen erschienen.</translation>
    </message>
    <message>
        <source>Size</source>
        <comment>Info row: file size on disk</comment>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Skip This Version</source>
        <translation>Diese Version überspringen</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>Spectrogram</source>
        <comment>Title of the large spectrogram window</comment>
        <translation>Spektrogramm</translation>
    </message>
    <message>
        <source>Spectrogram: click to enlarge</source>
        <comment>Tooltip of the small spectrogram in the panel</comment>
        <translation>Spektrogramm: zum Vergrößern klicken</translation>
    </message>
    <message>
        <source>Start playing from</source>
        <translation>Wiedergabe beginnen</translation>
    </message>
    <message>
        <source>Start playing when the panel opens</source>
        <translation>Wiedergabe starten, wenn sich das Fenster öffnet</translation>
    </message>
    <message>
        <source>stereo</source>
        <comment>Channel layout</comment>
        <translation>stereo</translation>
    </message>
    <message>
        <source>stored gain off by %@ dB</source>
        <comment>ReplayGain row: the stored track gain differs this much from the measured one</comment>
        <translation>gespeicherter Wert weicht um %@ dB ab</translation>
    </message>
    <message>
        <source>Tags</source>
        <comment>Section header in the info panel: metadata tags</comment>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Tags through TagLib, licensed under LGPL 2.1 or MPL 1.1.</source>
        <translation>Tags über TagLib, Lizenz LGPL 2.1 oder MPL 1.1.</translation>
    </message>
    <message>
        <source>Tags, technical details and playback for any audio file, right from the file manager.</source>
        <translation>Tags, technische Details und Wiedergabe für jede Audiodatei – direkt aus dem Dateimanager.</translation>
    </message>
    <message>
        <source>Tags, technical details and playback of the selected audio files</source>
        <translation>Tags, technische Details und Wiedergabe der ausgewählten Audiodateien</translation>
    </message>
    <message>
        <source>The audio output cannot play %lld Hz stereo.</source>
        <translation>Die Audioausgabe kann kein Stereo mit %lld Hz wiedergeben.</translation>
    </message>
    <message>
        <source>The audio output could not be opened.</source>
        <translation>Die Audioausgabe konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The audio output could not be written to.</source>
        <translation>Auf die Audioausgabe konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>The audio output failed.</source>
        <translation>Die Audioausgabe ist ausgefallen.</translation>
    </message>
    <message>
        <source>The beginning</source>
        <translation>Am Anfang</translation>
    </message>
    <message>
        <source>The copy of Auralens to be installed isn&apos;t signed by its developer, so it wasn&apos;t installed.</source>
        <translation>Die zu installierende Kopie von Auralens ist nicht von ihrem Entwickler signiert und wurde daher nicht installiert.</translation>
    </message>
    <message>
        <source>The cover art wasn&apos;t changed</source>
        <translation>Das Cover wurde nicht geändert</translation>
    </message>
    <message>
        <source>The cover art wasn&apos;t removed</source>
        <translation>Das Cover wurde nicht entfernt</translation>
    </message>
    <message>
        <source>The desktop assigned: %@</source>
        <translation>Von der Arbeitsumgebung zugewiesen: %@</translation>
    </message>
    <message>
        <source>The desktop has not assigned a key to the shortcut yet.</source>
        <translation>Die Arbeitsumgebung hat dem Kurzbefehl noch keine Taste zugewiesen.</translation>
    </message>
    <message>
        <source>The download ended before it was complete.</source>
        <translation>Der Download endete, bevor er vollständig war.</translation>
    </message>
    <message>
        <source>The downloaded archive can&apos;t be opened.</source>
        <translation>Das geladene Archiv kann nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The downloaded archive doesn&apos;t contain Auralens.</source>
        <translation>Das geladene Archiv enthält Auralens nicht.</translation>
    </message>
    <message>
        <source>The downloaded copy of Auralens isn&apos;t newer than this one.</source>
        <translation>Die geladene Kopie von Auralens ist nicht neuer als diese.</translation>
    </message>
    <message>
        <source>The downloaded copy of Auralens isn&apos;t signed by its developer, so it wasn&apos;t installed.</source>
        <translation>Die geladene Kopie von Auralens ist nicht vom Entwickler signiert und wurde deshalb nicht installiert.</translation>
    </message>
    <message>
        <source>The file</source>
        <translation>Die Datei</translation>
    </message>
    <message>
        <source>The file manager shows only %lld of the %lld selected items to Auralens. Scroll them into view or select fewer to browse them all.</source>
        <translation>Der Dateimanager zeigt Auralens nur %lld der %lld ausgewählten Objekte. Scrollen Sie sie ins Bild oder wählen Sie weniger aus, um alle durchzublättern.</translation>
    </message>
    <message>
        <source>The folder %@ belongs to another user (user ID %lld); Auralens does not put its socket there. Remove it (as that user or the administrator), or set XDG_RUNTIME_DIR to a folder of your own, and start Auralens again.</source>
        <translation>Der Ordner %@ gehört einem anderen Benutzer (Benutzer-ID %lld); Auralens legt seinen Socket nicht dort an. Entfernen Sie ihn (als dieser Benutzer oder als Administrator) oder setzen Sie XDG_RUNTIME_DIR auf einen eigenen Ordner und starten Sie Auralens erneut.</translation>
    </message>
    <message>
        <source>The folder %@ is open to other users (mode %@); Auralens does not put its socket there. Make it private (chmod 700 %@) and start Auralens again.</source>
        <translation>Der Ordner %@ ist für andere Benutzer zugänglich (Modus %@); Auralens legt seinen Socket nicht dort an. Machen Sie ihn privat (chmod 700 %@) und starten Sie Auralens erneut.</translation>
    </message>
    <message>
        <source>The Nautilus extension is already installed: %@</source>
        <translation>Die Nautilus-Erweiterung ist bereits installiert: %@</translation>
    </message>
    <message>
        <source>The Nautilus extension is missing from this installation of Auralens.</source>
        <translation>Dieser Auralens-Installation fehlt die Nautilus-Erweiterung.</translation>
    </message>
    <message>
        <source>The previous %@ is kept as %@.</source>
        <translation>Die bisherige %@ bleibt als %@ erhalten.</translation>
    </message>
    <message>
        <source>The process listening on %@ does not run as this user; Auralens sent it nothing.</source>
        <translation>Der Prozess, der auf %@ wartet, läuft nicht als dieser Benutzer; Auralens hat ihm nichts gesendet.</translation>
    </message>
    <message>
        <source>The running copy of Auralens did not quit.</source>
        <translation>Die laufende Kopie von Auralens wurde nicht beendet.</translation>
    </message>
    <message>
        <source>The shortcut %@ is used by another application. Choose another one in the settings.</source>
        <translation>Das Tastenkürzel %@ wird von einem anderen Programm verwendet. Wählen Sie in den Einstellungen ein anderes.</translation>
    </message>
    <message>
        <source>The shortcut ignores files with other extensions.</source>
        <translation>Das Tastenkürzel übergeht Dateien mit anderen Endungen.</translation>
    </message>
    <message>
        <source>The Thunar action &quot;%@&quot; is already installed: %@</source>
        <translation>Die Thunar-Aktion „%@“ ist bereits installiert: %@</translation>
    </message>
    <message>
        <source>The Thunar shortcut %@ is already installed: %@</source>
        <translation>Das Thunar-Tastenkürzel %@ ist bereits installiert: %@</translation>
    </message>
    <message>
        <source>The update is larger than expected, so it wasn&apos;t installed.</source>
        <translation>Das Update ist größer als erwartet und wurde deshalb nicht installiert.</translation>
    </message>
    <message>
        <source>The update&apos;s download address isn&apos;t secure, so it wasn&apos;t downloaded.</source>
        <translation>Die Download-Adresse des Updates ist nicht sicher, deshalb wurde es nicht geladen.</translation>
    </message>
    <message>
        <source>This copy of Auralens can&apos;t install itself with administrator rights.</source>
        <translation>Diese Kopie von Auralens kann sich nicht mit Administratorrechten installieren.</translation>
    </message>
    <message>
        <source>This copy of Auralens doesn&apos;t run from an installed bundle, so it can&apos;t replace itself.</source>
        <translation>Diese Kopie von Auralens läuft nicht aus einem installierten Paket und kann sich deshalb nicht ersetzen.</translation>
    </message>
    <message>
        <source>This copy of Auralens isn&apos;t signed by its developer, so it can&apos;t be installed with administrator rights.</source>
        <translation>Diese Kopie von Auralens ist nicht von ihrem Entwickler signiert und kann daher nicht mit Administratorrechten installiert werden.</translation>
    </message>
    <message>
        <source>This desktop lets no application take a key. In its keyboard settings, bind %@ to this command:
%@</source>
        <translation>Diese Arbeitsumgebung erlaubt keiner Anwendung, eine Taste zu belegen. Verbinde in ihren Tastatureinstellungen %@ mit diesem Befehl:
%@</translation>
    </message>
    <message>
        <source>This will also keep your Downloads folder uncluttered.</source>
        <translation>So bleibt auch Ihr Downloads-Ordner aufgeräumt.</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Tonewright on Facebook</source>
        <translation>Tonewright auf Facebook</translation>
    </message>
    <message>
        <source>Tonewright on Reddit</source>
        <translation>Tonewright auf Reddit</translation>
    </message>
    <message>
        <source>Tonewright on Twitter</source>
        <translation>Tonewright auf Twitter</translation>
    </message>
    <message>
        <source>Track</source>
        <comment>Tag label: track number on the album</comment>
        <translation>Titelnummer</translation>
    </message>
    <message>
        <source>track %@</source>
        <comment>ReplayGain track gain, e.g. track -6.20 dB</comment>
        <translation>Titel %@</translation>
    </message>
    <message>
        <source>track %@, peak %@</source>
        <translation>Titel %@, Spitze %@</translation>
    </message>
    <message>
        <source>unauthorized</source>
        <translation>nicht autorisiert</translation>
    </message>
    <message>
        <source>Undo</source>
        <comment>Panel button: put back the ReplayGain tags the last write replaced</comment>
        <translation>Widerrufen</translation>
    </message>
    <message>
        <source>Undoing… %lld of %lld</source>
        <comment>Progress of undoing a ReplayGain write</comment>
        <translation>Wird widerrufen … %lld von %lld</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>Loudness row when the file could not be analyzed</comment>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unbekannter Fehler.</translation>
    </message>
    <message>
        <source>unknown response</source>
        <translation>unbekannte Antwort</translation>
    </message>
    <message>
        <source>upsampled from %@</source>
        <comment>Lossless check verdict; %@ is a sample rate such as 44.1 kHz</comment>
        <translation>hochgerechnet aus %@</translation>
    </message>
    <message>
        <source>Version %@</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <source>Version %@ (%@)</source>
        <translation>Version %@ (%@)</translation>
    </message>
    <message>
        <source>Windows by Qt %@, licensed under LGPL 3.</source>
        <translation>Fenster mit Qt %@, Lizenz LGPL 3.</translation>
    </message>
    <message>
        <source>Works fully in Nautilus, Nemo, Caja and Thunar&apos;s detailed list view: the shortcut opens the panel on the selection and the panel follows it. In Dolphin and Thunar&apos;s icon view, choose Show in Auralens in the file manager&apos;s menu; in PCManFM-Qt, Open With ▸ Auralens.</source>
        <translation>Vollständig in Nautilus, Nemo, Caja und der Detailansicht von Thunar: Das Tastenkürzel öffnet das Panel mit der Auswahl, und das Panel folgt ihr. In Dolphin und der Symbolansicht von Thunar wähle „In Auralens zeigen“ im Menü des Dateimanagers, in PCManFM-Qt „Öffnen mit ▸ Auralens“.</translation>
    </message>
    <message>
        <source>Write ReplayGain</source>
        <comment>Panel button: measure and tag the file</comment>
        <translation>ReplayGain schreiben</translation>
    </message>
    <message>
        <source>Write ReplayGain to %lld Files</source>
        <comment>Panel button: measure and tag the shown files</comment>
        <translation>ReplayGain in %lld Dateien schreiben</translation>
    </message>
    <message>
        <source>You&apos;ll be asked for an administrator password.</source>
        <translation>Sie werden nach einem Administratorpasswort gefragt.</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Sie sind auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Your version was released more than %@ ago.</source>
        <translation>Ihre Version ist vor mehr als %@ erschienen.</translation>
    </message>
    <message>
        <source>Zero bytes</source>
        <comment>File size of an empty file</comment>
        <translation>Null Byte</translation>
    </message>
    <message>
        <source>© %@ Tonewright</source>
        <translation>© %@ Tonewright</translation>
    </message>
    <message>
        <source>… and %lld more</source>
        <comment>Last row of a very long tag list: the number of tags not listed</comment>
        <translation>… und %lld weitere</translation>
    </message>
    <message>
        <source>≥255 kbps</source>
        <translation>≥255 kbit/s</translation>
    </message>
</context>
</TS>
