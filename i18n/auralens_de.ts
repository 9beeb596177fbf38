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
        <source>%@ LUFS</source>
        <translation>%@ LUFS</translation>
    </message>
    <message>
        <source>%@ · sample peak %@</source>
        <translation>%@ · Sample-Spitze %@</translation>
    </message>
    <message>
        <source>Can&apos;t decode this file</source>
        <translation>Diese Datei kann nicht dekodiert werden</translation>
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
</context>
</TS>
