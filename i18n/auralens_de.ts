<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Auralens</name>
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
        <source>Auralens can&apos;t write tags to &quot;</source>
        <comment>Alert text before a file name; the file name and a closing quotation mark follow</comment>
        <translation>Auralens kann keine Tags in „</translation>
    </message>
    <message>
        <source>Couldn&apos;t save the tag</source>
        <translation>Das Tag konnte nicht gesichert werden</translation>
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
</context>
</TS>
