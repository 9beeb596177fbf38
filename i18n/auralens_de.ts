<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Auralens</name>
    <message>
        <source>%@ dBFS</source>
        <translation>%@ dBFS</translation>
    </message>
    <message>
        <source>%@ is not installed</source>
        <comment>Alert title; %@ is the name of a companion app</comment>
        <translation>%@ ist nicht installiert</translation>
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
        <source>Auralens %@ is the latest version.</source>
        <translation>Auralens %@ ist die neueste Version.</translation>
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
        <source>Couldn&apos;t check for updates</source>
        <translation>Suche nach Updates fehlgeschlagen</translation>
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
        <source>No audio output device is available.</source>
        <translation>Es ist kein Audioausgabegerät verfügbar.</translation>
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
        <source>Please try again later.</source>
        <translation>Bitte versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>silence</source>
        <comment>Loudness of a file that is completely silent</comment>
        <translation>Stille</translation>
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
        <source>You&apos;re up to date</source>
        <translation>Sie sind auf dem neuesten Stand</translation>
    </message>
</context>
</TS>
