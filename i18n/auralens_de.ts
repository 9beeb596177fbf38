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
        <source>&quot;</source>
        <comment>Opening quotation mark before a file name in the alert about a locked file</comment>
        <translation>„</translation>
    </message>
    <message>
        <source>&quot; is locked, or you don&apos;t have permission to change it.</source>
        <comment>Alert text after the file name: the file cannot be written</comment>
        <translation>“ ist gesperrt, oder es fehlt die Berechtigung, die Datei zu ändern.</translation>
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
        <source>%@ dBFS</source>
        <translation>%@ dBFS</translation>
    </message>
    <message>
        <source>%@ in folder</source>
        <comment>Cover art taken from an image file next to the track; %@ is its file name</comment>
        <translation>%@ im Ordner</translation>
    </message>
    <message>
        <source>%@ is not installed</source>
        <comment>Alert title; %@ is the name of a companion app</comment>
        <translation>%@ ist nicht installiert</translation>
    </message>
    <message>
        <source>%@ kHz</source>
        <translation>%@ kHz</translation>
    </message>
    <message>
        <source>%@ LUFS</source>
        <translation>%@ LUFS</translation>
    </message>
    <message>
        <source>%@ · sample peak %@</source>
        <translation>%@ · Sample-Spitze %@</translation>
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
        <source>%lld kbps</source>
        <translation>%lld kbit/s</translation>
    </message>
    <message>
        <source>1 byte</source>
        <comment>File size</comment>
        <translation>1 Byte</translation>
    </message>
    <message>
        <source>A file named </source>
        <comment>Before a file name in quotation marks</comment>
        <translation>Eine Datei namens </translation>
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
        <source>Artist</source>
        <translation>Interpret</translation>
    </message>
    <message>
        <source>Auralens %@ is the latest version.</source>
        <translation>Auralens %@ ist die neueste Version.</translation>
    </message>
    <message>
        <source>Auralens can&apos;t write tags to &quot;</source>
        <comment>Alert text before a file name; the file name and a closing quotation mark follow</comment>
        <translation>Auralens kann keine Tags in „</translation>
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
        <source>CBR (no VBR header)</source>
        <translation>CBR (kein VBR-Header)</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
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
        <source>Copyright</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Couldn&apos;t check for updates</source>
        <translation>Suche nach Updates fehlgeschlagen</translation>
    </message>
    <message>
        <source>Couldn&apos;t rename the file</source>
        <translation>Die Datei konnte nicht umbenannt werden</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the tag</source>
        <translation>Das Tag konnte nicht gesichert werden</translation>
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
        <source>Disc</source>
        <comment>Tag label: disc number in a multi-disc album</comment>
        <translation>CD</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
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
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Get It Free</source>
        <translation>Kostenlos laden</translation>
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
        <source>Label</source>
        <comment>Record label tag</comment>
        <translation>Label</translation>
    </message>
    <message>
        <source>lossless</source>
        <comment>Codec quality, after the codec name</comment>
        <translation>verlustfrei</translation>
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
        <source>No audio output device is available.</source>
        <translation>Es ist kein Audioausgabegerät verfügbar.</translation>
    </message>
    <message>
        <source>Not an audio file FFmpeg can read</source>
        <translation>Keine Audiodatei, die FFmpeg lesen kann</translation>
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
        <source>Performer</source>
        <translation>Ausführende</translation>
    </message>
    <message>
        <source>Please try again later.</source>
        <translation>Bitte versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>Reading this file took too long</source>
        <translation>Das Lesen dieser Datei hat zu lange gedauert</translation>
    </message>
    <message>
        <source>ReplayGain</source>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Saving would have lost other tags or pictures in &quot;</source>
        <comment>Alert text before a file name; the file name and the text after it follow</comment>
        <translation>Beim Sichern wären andere Tags oder Bilder in „</translation>
    </message>
    <message>
        <source>silence</source>
        <comment>Loudness of a file that is completely silent</comment>
        <translation>Stille</translation>
    </message>
    <message>
        <source>Size</source>
        <comment>Info row: file size on disk</comment>
        <translation>Größe</translation>
    </message>
    <message>
        <source>stereo</source>
        <comment>Channel layout</comment>
        <translation>stereo</translation>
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
        <source>Title</source>
        <translation>Titel</translation>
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
        <source>unknown</source>
        <comment>Loudness row when the file could not be analyzed</comment>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Sie sind auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Zero bytes</source>
        <comment>File size of an empty file</comment>
        <translation>Null Byte</translation>
    </message>
    <message>
        <source>≥255 kbps</source>
        <translation>≥255 kbit/s</translation>
    </message>
</context>
</TS>
