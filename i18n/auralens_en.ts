<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Auralens</name>
    <message>
        <source>%@ works best from the Applications folder. It can move itself there and relaunch.</source>
        <translation>%@ works best from an applications folder such as ~/Applications. It can move itself there and relaunch.</translation>
    </message>
    <message>
        <source>Couldn&apos;t move to the Applications folder</source>
        <translation>Couldn&apos;t move to the applications folder</translation>
    </message>
    <message>
        <source>Move to Applications Folder</source>
        <translation>Move to ~/Applications</translation>
    </message>
    <message>
        <source>Move to Applications folder?</source>
        <translation>Move to your applications folder?</translation>
    </message>
    <message>
        <source>Select an audio file in Finder and press the shortcut. It only works while Finder is active, so other apps keep the key.</source>
        <translation>Select an audio file in the file manager and press the shortcut. It only works while the file manager is active, so other apps keep the key.</translation>
    </message>
    <message>
        <source>Tags, technical details and playback for any audio file, right from Finder.</source>
        <translation>Tags, technical details and playback for any audio file, right from the file manager.</translation>
    </message>
    <message>
        <source>The downloaded disk image can&apos;t be opened.</source>
        <translation>The downloaded archive can&apos;t be opened.</translation>
    </message>
    <message>
        <source>The downloaded disk image doesn&apos;t contain Auralens.</source>
        <translation>The downloaded archive doesn&apos;t contain Auralens.</translation>
    </message>
</context>
</TS>
