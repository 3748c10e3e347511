/*
 * Checks the shared helper routines with table-driven gtest cases. The areas covered are
 * phone-number classification against two prefix lists and an area-code list, phone cleanup and
 * its error-log line, date-separator rewriting, and version comparison. Also covered are folder
 * lookup through environment overrides, desktop-entry creation behind .lnk names, and replacing
 * the program's file with a downloaded one. Tests that may log read ErrorLogLines before and after
 * each call, so each case proves it added exactly one line or none. Tests that change process
 * state, such as environment variables or the date separator, put it back before they end.
 */
#include "TempHome.h"
#include "core/Public.h"
#include "core/Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One row of the classification table: the expected answer of each of the three checks for the
// same text, plus the reason printed when a check disagrees.
struct NumberCase {
    const char* number;
    bool mobile;
    bool zimbrelMobile;
    bool phs;
    const char* why;
};

// Each row goes through all three checks. The rows probe lengths of 10 to 13 characters,
// non-digits at several positions, and the first and last entry of each list. The full-width row
// has 11 characters but is expected to be rejected, so only ASCII digits count.
const NumberCase kNumbers[] = {
    {"13912345678", true, true, false, "11 digits, prefix 139"},
    {"1391234567", false, false, false, "10 digits"},
    {"139123456789", false, false, false, "12 digits"},
    {"12912345678", false, false, false, "prefix 129 not listed"},
    {"139a1234567", false, false, false, "letter after the prefix"},
    {"1391234567a", false, false, false, "letter at the end"},
    {"139 1234567", false, false, false, "blank inside"},
    {" 13912345678", false, false, false, "leading blank makes 12 characters"},
    {"18312345678", true, false, false, "183 is only in the main program's list"},
    {"18012345678", true, true, false, "last prefix of the list"},
    {"13512345678", true, true, false, "first prefix of the list"},
    {"147１2345678", false, false, false, "full-width digit"},
    {"-1312345678", false, false, false, "separator of the list is no prefix"},
    {"01012345678", false, false, true, "11 digits, area code 010"},
    {"075512345678", false, false, true, "12 digits, area code 075"},
    {"0101234567", false, false, false, "10 digits, area code 010"},
    {"06012345678", false, false, false, "area code 060 not listed"},
    {"0991234567890", false, false, false, "13 digits"},
    {"0101234567x", false, false, false, "letter at the end"},
    {"010 2345678", false, false, false, "blank inside"},
    {"09912345678", false, false, true, "last area code of the list"},
    {"", false, false, false, "empty"},
};

}  // namespace

// No row expects both mobile and PHS: every mobile row starts with 1 and every PHS row with 0.
TEST(Routines, NumberTests)
{
    for (const auto& c : kNumbers) {
        // Decoding as UTF-8 makes the full-width digit one character, so the length rules see 11
        // characters, not the 13 bytes of the literal.
        const QString n = QString::fromUtf8(c.number);
        EXPECT_EQ(IsMobilePhone(n), c.mobile) << c.number << ": " << c.why;
        // In this table the two mobile checks disagree only on the 183 row.
        EXPECT_EQ(Zimbrel::IsMobilePhone(n), c.zimbrelMobile) << c.number << ": " << c.why;
        EXPECT_EQ(IsPhsPhone(n), c.phs) << c.number << ": " << c.why;
    }
}

// Pins the size and both ends of each '-'-separated code list, then builds a number from every
// listed code, so each entry is shown to be reachable by its check.
TEST(Routines, PrefixListsHoldTheirCodes)
{
    // SkipEmptyParts drops the empty pieces made by the leading and trailing '-'. Without it,
    // '-135-136-' would split into two codes plus two empty strings.
    const QStringList mobile = MobilePrefixList.split('-', Qt::SkipEmptyParts);
    EXPECT_EQ(mobile.size(), 28);
    EXPECT_TRUE(MobilePrefixList.startsWith("-135-136-"));
    EXPECT_TRUE(MobilePrefixList.endsWith("-189-180-"));
    const QStringList zim = Zimbrel::MobilePrefixList.split('-', Qt::SkipEmptyParts);
    EXPECT_EQ(zim.size(), 27);
    // The two list sizes differ by one, and 183 is absent from Zimbrel's list.
    EXPECT_FALSE(zim.contains("183"));
    EXPECT_EQ(AreaCodeList.split('-', Qt::SkipEmptyParts).size(), 58);
    // Every listed prefix makes a valid number.
    for (const QString& p : mobile)
        EXPECT_TRUE(IsMobilePhone(p + "12345678")) << p.toStdString();
    // A three-digit code plus 8 digits gives 11 digits, e.g. 010 + 12345678, one of the two
    // lengths the PHS rows accept.
    for (const QString& p : AreaCodeList.split('-', Qt::SkipEmptyParts))
        EXPECT_TRUE(IsPhsPhone(p + "12345678")) << p.toStdString();
}

// The cases show blanks, tabs and CR/LF removed anywhere, even mid-number. '10086', '2345678' and
// '+86…' get a leading 0, while the mobile '13912345678' and numbers already starting with 0 stay
// as they are. Empty or all-blank input gives empty text silently. '1', '1a' and '1 2' give empty
// text plus one log line.
TEST(Routines, CheckFilterPhone)
{
    TempHome home;
    struct Case {
        const char* in;
        const char* out;
        bool logged;
    } const cases[] = {
        {" 13912345678\r\n", "13912345678", false},
        {"\t13912345678 ", "13912345678", false},
        {"139\r\n12345678", "13912345678", false},
        {"10086", "010086", false},
        {"2345678", "02345678", false},
        {"075512345678", "075512345678", false},
        {"0", "0", false},
        {"+8613912345678", "0+8613912345678", false},
        {"", "", false},
        {" \r\n ", "", false},
        {"1a", "", true},
        {"1", "", true},
        {"1 2", "", true},
    };
    for (const auto& c : cases) {
        // Counting lines before each call lets all cases share one log: a case only has to add one
        // line or none.
        const int before = ErrorLogLines().size();
        EXPECT_EQ(CheckFilterPhone(QString::fromUtf8(c.in)).toStdString(), c.out) << '"' << c.in << '"';
        const QStringList log = ErrorLogLines();
        if (c.logged) {
            // ASSERT rather than EXPECT: on a miss the test stops before log.last(), which must
            // not be called on an empty list.
            ASSERT_EQ(log.size(), before + 1) << c.in;
            EXPECT_TRUE(log.last().contains("pPublic.CheckFilterPhone Error ")) << log.last().toStdString();
        } else {
            EXPECT_EQ(log.size(), before) << c.in;
        }
    }
}

// A string with no separator at all, such as '20120304' or '', comes back empty instead of
// unchanged.
TEST(Routines, FormatSysDateSep)
{
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"2012-03-04", "2012/03/04"},
        {"2012.03.04", "2012/03/04"},
        {"2012/3/4", "2012/3/4"},
        {"20120304", ""},
        {"", ""},
        // Mixed: only the last kind found (in the order . / -) is replaced.
        {"2012.03-04", "2012.03/04"},
        {"2012-03.04", "2012/03.04"},
        {"2012.03/04", "2012.03/04"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSysDateSep(QString::fromUtf8(c.in), QChar('/')).toStdString(), c.out) << c.in;

    // The program's own separator is the default.
    const QChar old = SysDateSeparator();
    EXPECT_EQ(old, QChar('-'));
    EXPECT_EQ(FormatSysDateSep("2012/03/04"), "2012-03-04");
    SetSysDateSeparator('.');
    EXPECT_EQ(FormatSysDateSep("2012-03-04"), "2012.03.04");
    SetSysDateSeparator(old);
}

TEST(Routines, IsNewVersion)
{
    struct Case {
        const char* remote;
        bool newer;
    } const cases[] = {
        {"3.0.2.69", true},   {"V3.0.2.69", true}, {"30269", true},       {"3.0.2.68", false},
        {"V3.0.2.68", false}, {"30268", false},    {"3.0.2.100", true},   {"V3.0.2.100", true},
        {"3.0.2.67", false},  {"3.0.10.0", true},  {"2.9.9.99", false},   {"3.1", true},
        {"3.0.2", false},     {"3.0.2.68.1", true}, {"", false},          {"V", false},
        {"3.0.2.068", false}, {"99999999999999999999.0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNewVersion(c.remote, "V3.0.2.68"), c.newer) << c.remote;
    // The one-argument form compares with ProductVersion, pinned here to the same V3.0.2.68.
    EXPECT_EQ(ProductVersion, "V3.0.2.68");
    EXPECT_TRUE(IsNewVersion("3.0.2.100"));
    EXPECT_FALSE(IsNewVersion("3.0.2.68"));
}

// The two VEMRA_* variables point both lookups into the temporary folder. Both results come back
// with a trailing '/'.
TEST(Routines, CommonFoldersFollowTheOverride)
{
    QTemporaryDir dir;
    const QString desk = dir.path() + "/Desktop";
    const QString autostart = dir.path() + "/config/autostart";
    qputenv("VEMRA_DESKTOP_DIR", desk.toUtf8());
    qputenv("VEMRA_AUTOSTART_DIR", autostart.toUtf8());
    // A missing desktop is no desktop; the autostart folder is made when missing.
    EXPECT_EQ(GetCommonDesktopDir(), "");
    EXPECT_EQ(GetCommonStartupDir(), autostart + "/");
    // The missing parent 'config' was created too, not only the last folder.
    EXPECT_TRUE(QFileInfo(autostart).isDir());
    QDir().mkpath(desk);
    EXPECT_EQ(GetCommonDesktopDir(), desk + "/");
    qunsetenv("VEMRA_DESKTOP_DIR");
    qunsetenv("VEMRA_AUTOSTART_DIR");
}

// A .lnk name is accepted, but the entry is written as the same name with .desktop, and LinkExists
// and DeleteLink look there too. Exec quotes the target and each argument separately, splitting
// the argument string like a shell, so "a b" stays one argument. '%' is doubled as desktop entries
// require. Path is the target's folder, here one containing a blank.
TEST(Routines, CreateLinkWritesADesktopEntry)
{
    QTemporaryDir dir;
    const QString icon = dir.path() + "/images/logo.ico";
    QDir().mkpath(dir.path() + "/images");
    // An empty file is enough to count as an existing icon.
    QFile(icon).open(QIODevice::WriteOnly);
    const QString target = dir.path() + "/bin dir/Vemra";
    const QString lnk = dir.path() + "/Vemra.lnk";

    EXPECT_FALSE(LinkExists(lnk));
    CreateLink(target, "--user \"a b\" 100%", lnk, icon, "Vemra");
    EXPECT_TRUE(LinkExists(lnk));
    EXPECT_FALSE(QFileInfo::exists(lnk));
    QFile f(dir.path() + "/Vemra.desktop");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Vemra\n"));
    EXPECT_TRUE(text.contains("\nExec=\"" + target + "\" \"--user\" \"a b\" \"100%%\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + dir.path() + "/bin dir\n"));
    EXPECT_TRUE(text.contains("\nIcon=" + icon + "\n"));
    EXPECT_TRUE(QFileInfo(f.fileName()).isExecutable());

    // No icon line when the icon is missing; shell characters stay quoted.
    const QString lnk2 = dir.path() + "/Other.LNK";
    // The upper-case '.LNK' is accepted too. Each of $, ` and " in the target ends up with two
    // backslashes in the file: one escapes it inside the quoted argument, the other escapes that
    // backslash at the desktop file's string level.
    CreateLink(dir.path() + "/$x`y\"z", "", lnk2, dir.path() + "/none.ico", "其他");
    // LinkFileName gives the name of the file actually written for a .lnk path.
    QFile f2(LinkFileName(lnk2));
    ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
    const QString text2 = QString::fromUtf8(f2.readAll());
    EXPECT_FALSE(text2.contains("Icon="));
    EXPECT_TRUE(text2.contains("Name=其他\n"));
    EXPECT_TRUE(text2.contains("Exec=\"" + dir.path() + "/\\\\$x\\\\`y\\\\\"z\"\n")) << text2.toStdString();

    EXPECT_TRUE(DeleteLink(lnk));
    EXPECT_FALSE(LinkExists(lnk));
    // Deleting a link that is already gone still reports success.
    EXPECT_TRUE(DeleteLink(lnk));  // already gone
}

// '.desktop', no extension and '.lnk.txt' each throw the same message. '.lnk.txt' shows that only
// the last suffix counts. The empty-folder check proves nothing is written before the throw.
TEST(Routines, CreateLinkRefusesOtherExtensions)
{
    QTemporaryDir dir;
    for (const char* name : {"/Vemra.desktop", "/Vemra", "/Vemra.lnk.txt"}) {
        try {
            CreateLink("/bin/true", "", dir.path() + name, "", "Vemra");
            // Reached only when CreateLink returned without throwing.
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "快捷方式的扩展名必须是'LNK'!") << name;
        }
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

namespace {

// An ASSERT in a void helper only returns from the helper, so the calling test keeps running after
// a failed open. The file is flushed and closed when f goes out of scope.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as empty, so comparisons against kOldExe fail instead of
// crashing.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Explicit lengths keep the byte counts exact. The two contents differ in both bytes and size, 16
// against 24, so a partial replace is visible.
const QByteArray kOldExe = QByteArray("\x7f" "ELF old program", 16);
const QByteArray kNewExe = QByteArray("\x7f" "ELF new program, longer", 24);

}  // namespace

// A source in another folder is first copied beside the program and then renamed over it; a source
// already beside it is renamed once. Either way the permissions stay, the source is gone and no
// exe + '.new' is left. The third argument is the size the file must have.
TEST(Routines, ReplaceExeMovesACompleteFileInPlace)
{
    TempHome home;
    QTemporaryDir bin;
    const QString exe = bin.path() + "/Vemra";
    WriteFile(exe, kOldExe);
    // Adding the exec bits makes the later permission checks prove they were carried over, not
    // just left at a default.
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    const auto perms = QFile::permissions(exe);

    // Downloaded into the data folder: another folder, copied beside the program first.
    const QString tmp = home.file("Vemra.tmp");
    WriteFile(tmp, kNewExe);
    ASSERT_TRUE(ReplaceExeByBatch(tmp, exe, kNewExe.size()));
    EXPECT_EQ(ReadFile(exe), kNewExe);
    EXPECT_EQ(QFile::permissions(exe), perms);
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_FALSE(QFileInfo::exists(exe + ".new"));

    // Beside the program: one rename.
    const QString beside = bin.path() + "/Vemra.tmp";
    WriteFile(beside, kOldExe);
    ASSERT_TRUE(ReplaceExeByBatch(beside, exe));
    EXPECT_EQ(ReadFile(exe), kOldExe);
    EXPECT_FALSE(QFileInfo::exists(beside));
    EXPECT_EQ(QFile::permissions(exe), perms);
}

// Each bad download must leave the program bytes as they were, keep the downloaded file, and add
// exactly one error line. The cases are empty data, 10 of the expected 24 bytes, and HTML text
// where a program was expected.
TEST(Routines, ReplaceExeRefusesABadFileAndKeepsTheProgram)
{
    TempHome home;
    QTemporaryDir bin;
    const QString exe = bin.path() + "/Vemra";
    WriteFile(exe, kOldExe);
    struct Case {
        const char* name;
        QByteArray data;
        qint64 expected;
    } const cases[] = {
        {"empty", QByteArray(), -1},
        {"short", kNewExe.left(10), kNewExe.size()},
        {"not a program", QByteArray("<html>404</html>"), -1},
    };
    for (const auto& c : cases) {
        // The same path is used in each round; WriteOnly truncates, so the last case's data does
        // not linger.
        const QString tmp = home.file("Vemra.tmp");
        WriteFile(tmp, c.data);
        const int before = ErrorLogLines().size();
        EXPECT_FALSE(ReplaceExeByBatch(tmp, exe, c.expected)) << c.name;
        EXPECT_EQ(ReadFile(exe), kOldExe) << c.name;
        EXPECT_TRUE(QFileInfo::exists(tmp)) << c.name;
        ASSERT_EQ(ErrorLogLines().size(), before + 1) << c.name;
        EXPECT_TRUE(ErrorLogLines().last().contains("pPublic.ReplaceExeByBatch Error ")) << c.name;
    }
    // A missing source also fails and leaves the program untouched; the log is not counted here.
    EXPECT_FALSE(ReplaceExeByBatch(home.file("missing.tmp"), exe));
    EXPECT_EQ(ReadFile(exe), kOldExe);
}

// First the program's folder does not exist, so the copy fails. Then the folder is made read-only,
// so the final move fails. Both times the source stays in place.
TEST(Routines, ReplaceExeThatCannotMoveFailsOnce)
{
    TempHome home;
    QTemporaryDir bin;
    const QString tmp = home.file("Vemra.tmp");
    WriteFile(tmp, kNewExe);
    // The program's folder is gone: the copy cannot be made, nothing is retried.
    EXPECT_FALSE(ReplaceExeByBatch(tmp, bin.path() + "/gone/Vemra"));
    EXPECT_TRUE(QFileInfo::exists(tmp));
    EXPECT_TRUE(ErrorLogLines().last().contains("pPublic.ReplaceExeByBatch Error "));

    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    const QString exe = bin.path() + "/Vemra";
    WriteFile(exe, kOldExe);
    // With read and search but no write permission, nothing can be created, renamed or removed
    // inside the folder.
    QFile::setPermissions(bin.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(ReplaceExeByBatch(tmp, exe));
    // Write access is restored before the checks, so QTemporaryDir can still delete the folder
    // however they turn out.
    QFile::setPermissions(bin.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ReadFile(exe), kOldExe);
    EXPECT_TRUE(QFileInfo::exists(tmp));
    EXPECT_FALSE(QFileInfo::exists(exe + ".new"));
}
