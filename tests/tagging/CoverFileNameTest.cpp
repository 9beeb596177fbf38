/*
 * Checks how a cover's title becomes a usable file name, and how a dragged cover is written under
 * that name to a folder that only the user can open. Both paths share the same limit of 255 bytes
 * for the whole name.
 */
#include "tagging/CoverFileName.h"
#include "common/QtPrinters.h"
#include "common/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace auralens;
using namespace Qt::Literals::StringLiterals;

TEST(CoverFileName, Make) {
    struct Case {
        QString name;
        QString extension;
        QString expected;
    };
    // Slashes and colons each become a hyphen, and an empty extension adds no dot. The limit
    // counts UTF-8 bytes: é takes two, so 125 of them make 250, and ".jpeg" adds 5 to reach 255.
    const Case cases[] = {
        {u"AC/DC: Back"_s, u"jpeg"_s, u"AC-DC- Back.jpeg"_s},
        {u"cover"_s, u"png"_s, u"cover.png"_s},
        {u"a:b/c"_s, {}, u"a-b-c"_s},
        {u"\u00e9"_s.repeated(200), u"jpeg"_s, u"\u00e9"_s.repeated(125) + u".jpeg"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(CoverFileName::make(c.name, c.extension), c.expected);
    }
}

TEST(CoverFileName, DraggedCoverIsWrittenToAPrivateFolder) {
    const auto path = CoverFileName::writeForDrag("first", u"AC/DC: Back"_s, u"jpeg"_s);
    ASSERT_TRUE(path);
    const QFileInfo file(*path);
    EXPECT_EQ(file.fileName(), u"AC-DC- Back.jpeg"_s);
    EXPECT_EQ(test::readAll(*path), QByteArray("first"));
    // Not the shared temporary folder itself, and closed to other users.
    const QFileInfo folder(file.absolutePath());
    EXPECT_NE(QDir(folder.absoluteFilePath()), QDir(QDir::tempPath()));
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    // The same cover dragged again replaces the earlier file.
    EXPECT_EQ(CoverFileName::writeForDrag("second", u"AC/DC: Back"_s, u"jpeg"_s), path);
    EXPECT_EQ(test::readAll(*path), QByteArray("second"));

    // The 300 characters would take 600 bytes, more than common file systems accept for one name.
    const auto longName = CoverFileName::writeForDrag("x", u"\u00e9"_s.repeated(300), u"jpeg"_s);
    ASSERT_TRUE(longName);
    EXPECT_EQ(QFileInfo(*longName).fileName().toUtf8().size(), 255);

    // With neither name nor extension there is nothing to call the file, so none is written.
    EXPECT_EQ(CoverFileName::writeForDrag("x", {}, {}), std::nullopt);
}
