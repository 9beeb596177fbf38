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
        <source>silence</source>
        <comment>Loudness of a file that is completely silent</comment>
        <translation>Stille</translation>
    </message>
</context>
</TS>
