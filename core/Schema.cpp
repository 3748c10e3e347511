#include "core/Schema.h"

#include "core/DatabaseLock.h"
#include "core/CodeSets.h"
#include "core/DbPump.h"
#include "core/DbWait.h"
#include "core/Public.h"
#include "platform/DatabaseFiles.h"
#include "platform/DiskSpace.h"
#include "platform/FileModes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>
#include <cstdio>
#include <exception>
#include <sqlite3.h>

namespace {

const QString YesNo = QStringLiteral("BOOLEAN DEFAULT 0");

TTableDef table(const QString& name, const QString& key, const QStringList& cols)
{
    TTableDef t;
    t.name = name;
    t.key = key;
    QStringList parts;
    if (!key.isEmpty()) {
        t.columns << key;
        parts << key + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    }
    for (const QString& c : cols) {
        t.columns << c.section(QLatin1Char(' '), 0, 0);
        parts << c;
    }
    t.createSql = QStringLiteral("CREATE TABLE ") + name + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
                  QStringLiteral(")");
    return t;
}

QStringList numbered(const QString& prefix, int n, const QString& type)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << prefix + QString::number(i) + QLatin1Char(' ') + type;
    return out;
}

QList<TTableDef> buildTables()
{
    QList<TTableDef> t;
    QStringList customer = {
        "FName VARCHAR(100)", "FFistAlphabet TEXT", "FSex TEXT", "FCompany TEXT", "FMobilePhone1 VARCHAR(13)",
        "FMobile1Province VARCHAR(50)", "FMobile1City VARCHAR(50)", "FMobilePhone2 VARCHAR(13)",
        "FBusinessPhone1 VARCHAR(20)", "FBusinessPhone2 VARCHAR(20)", "FBusinessFax VARCHAR(20)",
        "FDepartment TEXT", "FCarrer TEXT", "FBusinessEmail TEXT", "FBusinessAddress TEXT", "FBusinessCity TEXT",
        "FBusinessProvince TEXT", "FBusinessPostalCode TEXT", "FBusinessWeb TEXT", "FHomePhone VARCHAR(20)",
        "FHomeFax VARCHAR(20)", "FPersonalEmail TEXT", "FPersonalWeb TEXT", "FBirthday TEXT", "FHomeAddress TEXT",
        "FHomeCity TEXT", "FHomeProvince TEXT", "FHomePotalCode TEXT", "FSendBirthdayBless " + YesNo,
        "FSendFeastBless " + YesNo, "FQQ TEXT", "FMsn TEXT", "FState " + YesNo, "FLastModifyDate TEXT",
        "FCreateDate TEXT", "FNickName TEXT", "FIdentityCard VARCHAR(18)",
    };
    customer << numbered("FTxtUserDef", TxtUserDefCount, "VARCHAR(255)")
             << numbered("FNumberUserDef", NumberUserDefCount, "REAL DEFAULT 0")
             << numbered("FDateUserDef", DateUserDefCount, "TEXT")
             << numbered("FYesUserDef", YesUserDefCount, YesNo) << QStringLiteral("FMemo VARCHAR(500)");
    t << table("TCustomer", "FCID", customer);
    t << table("TCustomerGroupType", "FCGTID", {"FName TEXT", "FParentID INTEGER DEFAULT 0"});
    t << table("TCustomerGroupInfo", "", {"FCustomerID INTEGER", "FGroupID INTEGER"});
    t << table("TCustomerGridViewLines", "FCGVID",
               {"FFieldName TEXT", "FDisplayName TEXT", "FColNum INTEGER", "FVisible " + YesNo,
                "FFieldType INTEGER", "FFieldTypeNum INTEGER"});
    // FCGVTID is given by the writer (highest + 1), not an autonumber.
    t << table("TCustomerGridViewType", "",
               {"FCGVTID INTEGER PRIMARY KEY", "FTypeName TEXT", "FIsDefault " + YesNo});
    const QStringList messageTail = {"FRuleSign INTEGER DEFAULT 0", "FSequenceId TEXT",
                                     "FIsDynamic INTEGER DEFAULT 0", "FDynSchTime TEXT",
                                     "FSMSIDFrom INTEGER DEFAULT 0", "FMobListCount INTEGER DEFAULT 0"};
    t << table("TSendSmsList", "FSSLId",
               QStringList{"FFolderId INTEGER", "FServiceCode TEXT", "FSmsText TEXT", "FSendTime TEXT",
                           "FSmsType TEXT", "FSchTime TEXT"} +
                   messageTail + QStringList{"FSendState INTEGER DEFAULT 0"});
    // FFolderId: the message's folder, kept in step by triggers (upgrade step 2).
    t << table("TSendSmsPhoneList", "FSSPId",
               {"FSmsId INTEGER", "FCustomerId INTEGER DEFAULT 0", "FCustomerName TEXT", "FMobilephone TEXT",
                "FFolderId INTEGER"});
    // The numbers of a big send's placeholder row, joined by ",".
    t << table("TSendSmsNumbers", "", {"FSmsId INTEGER PRIMARY KEY", "FNumbers TEXT"});
    t << table("TRecSmsList", "FRSLId",
               QStringList{"FServiceCode TEXT", "FMobilephone TEXT", "FContactName TEXT", "FMobileProvince TEXT",
                           "FMobileCity TEXT", "FSmsText TEXT", "FRecTime TEXT", "FIsRead " + YesNo} +
                   messageTail);
    t << table("TTaskInfo", "FTaskID",
               {"FTaskTitle TEXT", "FTaskCon TEXT", "FTaskComp " + YesNo, "FtaskCompDate TEXT",
                "FTaskType INTEGER", "FTaskExeType INTEGER", "FTaskBeDate TEXT", "FTaskBeTime TEXT",
                "FtaskEndDate TEXT", "FSendFreq INTEGER", "FSendDayOnce INTEGER", "FSendOnecCount INTEGER",
                "FsendWeek TEXT", "FSendMonth TEXT", "FRevSmsCon TEXT", "FRevSmsType INTEGER", "FRevSmsSQL TEXT",
                "FRevSmsTxt TEXT", "FRevSmsSQLData TEXT", "FRevPhone TEXT", "FRevTel TEXT", "FRevPhoneDis TEXT",
                "FRevTelDis TEXT", "FWakeSkin " + YesNo, "FWakeSkinQuTime INTEGER", "FWakeSms " + YesNo,
                "FWakeSmsQuTime INTEGER", "FWakeSmsPhone TEXT", "FTaskClear " + YesNo,
                "FTaskStop INTEGER DEFAULT 0", "FTaskStopTime INTEGER DEFAULT 0", "FWakeDateTime TEXT",
                "FRevPhoneCID TEXT", "FRevTelCID TEXT", "FSnedFreqDisp TEXT", "FStart DATETIME",
                "FFinish DATETIME", "FOptions INTEGER DEFAULT 5", "FLabelColor INTEGER"});
    t << table("THolidayInfo", "FHID",
               {"FHdType INTEGER", "FHdName TEXT", "FHdDate TEXT", "FHdMonth INTEGER", "FHdDay INTEGER"});
    t << table("TDefineWake", "FDWID",
               {"FFieldName TEXT", "FDispName TEXT", "FWakeCon TEXT", "FIsNoYear " + YesNo, "FIsNoMonth " + YesNo,
                "FIsDispSms " + YesNo});
    t << table("TLibSmsType", "FLSTID", {"FLibSmsTypeName TEXT", "FLibSmsTypeParentID INTEGER DEFAULT 0"});
    t << table("TLibSms", "FLSID", {"FLibContent TEXT", "FLibTypeID INTEGER"});
    t << table("TAccountInfo", "",
               {"FSmsAccount TEXT PRIMARY KEY", "FSmsPassword TEXT", "FAccountName TEXT", "FLinkMan TEXT",
                "FCompanyPhone TEXT", "FAccountPhone TEXT", "FWorks TEXT", "FManager TEXT", "FCompanyFax TEXT",
                "FCompanyPost TEXT", "FCompanyMail TEXT", "FCompanyAddress TEXT", "FServerCord TEXT"});
    t << table("TSmsAdp", "", {"FAdpPhone TEXT"});
    t << table("TSysLog", "", {"FAddDate TEXT", "FLogContent TEXT", "FOp TEXT", "FLogType TEXT"});
    t << table("TSysVer", "", {"FErrorFlag TEXT"});
    t << table("TRechargeLog", "FRLID",
               {"FCustomerName TEXT", "FCardID TEXT", "FRechargeDate TEXT", "FCustomerBalance REAL"});
    t << table("TPhoneProvince", "", {"Province TEXT", "city TEXT"});
    return t;
}

// Indexes for the lookups the program runs most.
const QList<QPair<QString, QString>>& indexes()
{
    static const QList<QPair<QString, QString>> list = {
        {"TCustomer", "CREATE INDEX IF NOT EXISTS IX_TCustomer_Mobile ON TCustomer(FMobilePhone1)"},
        // The black list is read at every start and after contact changes: the few blocked, not all.
        {"TCustomer", "CREATE INDEX IF NOT EXISTS IX_TCustomer_State ON TCustomer(FState)"},
        {"TSendSmsList", "CREATE INDEX IF NOT EXISTS IX_TSendSmsList_Folder ON TSendSmsList(FFolderId)"},
        // Messages handed over whose outcome is open: few at any time, counted at every refresh.
        {"TSendSmsList",
         "CREATE INDEX IF NOT EXISTS IX_TSendSmsList_Claimed ON TSendSmsList(FFolderId) WHERE FSendState=1"},
        {"TSendSmsPhoneList", "CREATE INDEX IF NOT EXISTS IX_TSendSmsPhoneList_Sms ON TSendSmsPhoneList(FSmsId)"},
        {"TRecSmsList", "CREATE INDEX IF NOT EXISTS IX_TRecSmsList_Mobile ON TRecSmsList(FMobilephone)"},
        // The unread count of the folder tree.
        {"TRecSmsList", "CREATE INDEX IF NOT EXISTS IX_TRecSmsList_Read ON TRecSmsList(FIsRead)"},
        {"TTaskInfo", "CREATE INDEX IF NOT EXISTS IX_TTaskInfo_Series ON TTaskInfo(FSendOnecCount)"},
        {"TPhoneProvince", "CREATE INDEX IF NOT EXISTS IX_TPhoneProvince_P ON TPhoneProvince(Province)"},
    };
    return list;
}

// The reason in the user's words; the database's own (or what failed) goes to the error log.
[[noreturn]] void fail(const QSqlError& e, const QString& what)
{
    if (e.text().trimmed().isEmpty())
        WriteErrorLog(QStringLiteral("SQLite Error ") + what);
    const QString msg = DbErrorText(e);
    if (IsDbBusy(e))
        throw EDbHeldError(msg, e);
    throw EDbError(msg);
}

// A file marked read-only (no write bit) counts as read-only even for root.
bool fileWritable(const QFileInfo& fi)
{
    const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                          QFileDevice::WriteOther;
    return fi.isWritable() && (fi.permissions() & anyWrite);
}

QVariant yes(bool b) { return b ? 1 : 0; }

// --- seed rows -------------------------------------------------------------

struct FieldSeed {
    const char* field;
    const char* caption;
    bool date;
};

// Built-in contact fields offered by views, import, find and templates.
const FieldSeed kBuiltinFields[] = {
    {"FName", "姓名", false},
    {"FSex", "性别", false},
    {"FNickName", "昵称", false},
    {"FMobilePhone1", "手机", false},
    {"FMobilePhone2", "手机2", false},
    {"FMobile1Province", "手机所在省份", false},
    {"FMobile1City", "手机所在城市", false},
    {"FCompany", "公司名称", false},
    {"FDepartment", "部门", false},
    {"FCarrer", "职位", false},
    {"FBusinessPhone1", "办公电话", false},
    {"FBusinessPhone2", "办公电话2", false},
    {"FBusinessFax", "办公传真", false},
    {"FBusinessEmail", "办公邮箱", false},
    {"FBusinessAddress", "办公地址", false},
    {"FBusinessProvince", "办公省份", false},
    {"FBusinessCity", "办公城市", false},
    {"FBusinessPostalCode", "办公邮编", false},
    {"FBusinessWeb", "公司网址", false},
    {"FHomePhone", "家庭电话", false},
    {"FHomeFax", "家庭传真", false},
    {"FHomeAddress", "家庭地址", false},
    {"FHomeProvince", "家庭省份", false},
    {"FHomeCity", "家庭城市", false},
    {"FHomePotalCode", "家庭邮编", false},
    {"FPersonalEmail", "个人邮箱", false},
    {"FPersonalWeb", "个人主页", false},
    {"FQQ", "QQ", false},
    {"FMsn", "MSN", false},
    {"FIdentityCard", "身份证号", false},
    {"FBirthday", "生日", true},
    {"FCreateDate", "生成日期", true},
    {"FLastModifyDate", "最后修改日期", true},
    {"FMemo", "备注", false},
};

// Built-in fields the duplicate filter offers.
const FieldSeed kFilterFields[] = {
    {"FName", "姓名", false},
    {"FSex", "性别", false},
    {"FMobilePhone1", "手机", false},
    {"FMobilePhone2", "手机2", false},
    {"FCompany", "公司名称", false},
    {"FBusinessPhone1", "办公电话", false},
    {"FHomePhone", "家庭电话", false},
    {"FBusinessEmail", "办公邮箱", false},
    {"FPersonalEmail", "个人邮箱", false},
    {"FIdentityCard", "身份证号", false},
    {"FBirthday", "生日", true},
};

// Columns of the first saved view.
const FieldSeed kDefaultViewColumns[] = {
    {"FName", "姓名", false},         {"FSex", "性别", false},
    {"FMobilePhone1", "手机", false}, {"FCompany", "公司名称", false},
    {"FBusinessPhone1", "办公电话", false}, {"FBirthday", "生日", true},
};

struct HolidaySeed {
    int type;
    const char* name;
    int month, day;
};
const HolidaySeed kHolidays[] = {
    {htSolar, "元旦", 1, 1},        {htSolar, "妇女节", 3, 8},      {htSolar, "植树节", 3, 12},
    {htSolar, "劳动节", 5, 1},      {htSolar, "青年节", 5, 4},      {htSolar, "儿童节", 6, 1},
    {htSolar, "建党节", 7, 1},      {htSolar, "建军节", 8, 1},      {htSolar, "教师节", 9, 10},
    {htSolar, "国庆节", 10, 1},     {htLunar, "春节", 1, 1},        {htLunar, "元宵节", 1, 15},
    {htLunar, "龙抬头", 2, 2},      {htLunar, "端午节", 5, 5},      {htLunar, "七夕节", 7, 7},
    {htLunar, "中元节", 7, 15},     {htLunar, "中秋节", 8, 15},     {htLunar, "重阳节", 9, 9},
    {htLunar, "腊八节", 12, 8},     {htLunar, "小年", 12, 23},      {htWestern, "情人节", 2, 14},
    {htWestern, "愚人节", 4, 1},    {htWestern, "万圣节", 10, 31},  {htWestern, "平安夜", 12, 24},
    {htWestern, "圣诞节", 12, 25},
};

// Province and city names of the contact editor's address boxes.
const char* const kProvinces[] = {
    "北京市:北京",
    "天津市:天津",
    "上海市:上海",
    "重庆市:重庆",
    "河北省:石家庄 唐山 秦皇岛 邯郸 邢台 保定 张家口 承德 沧州 廊坊 衡水",
    "山西省:太原 大同 阳泉 长治 晋城 朔州 晋中 运城 忻州 临汾 吕梁",
    "内蒙古自治区:呼和浩特 包头 乌海 赤峰 通辽 鄂尔多斯 呼伦贝尔 巴彦淖尔 乌兰察布",
    "辽宁省:沈阳 大连 鞍山 抚顺 本溪 丹东 锦州 营口 阜新 辽阳 盘锦 铁岭 朝阳 葫芦岛",
    "吉林省:长春 吉林 四平 辽源 通化 白山 松原 白城 延边",
    "黑龙江省:哈尔滨 齐齐哈尔 鸡西 鹤岗 双鸭山 大庆 伊春 佳木斯 七台河 牡丹江 黑河 绥化",
    "江苏省:南京 无锡 徐州 常州 苏州 南通 连云港 淮安 盐城 扬州 镇江 泰州 宿迁",
    "浙江省:杭州 宁波 温州 嘉兴 湖州 绍兴 金华 衢州 舟山 台州 丽水",
    "安徽省:合肥 芜湖 蚌埠 淮南 马鞍山 淮北 铜陵 安庆 黄山 滁州 阜阳 宿州 六安 亳州 池州 宣城",
    "福建省:福州 厦门 莆田 三明 泉州 漳州 南平 龙岩 宁德",
    "江西省:南昌 景德镇 萍乡 九江 新余 鹰潭 赣州 吉安 宜春 抚州 上饶",
    "山东省:济南 青岛 淄博 枣庄 东营 烟台 潍坊 济宁 泰安 威海 日照 临沂 德州 聊城 滨州 菏泽",
    "河南省:郑州 开封 洛阳 平顶山 安阳 鹤壁 新乡 焦作 濮阳 许昌 漯河 三门峡 南阳 商丘 信阳 周口 驻马店",
    "湖北省:武汉 黄石 十堰 宜昌 襄阳 鄂州 荆门 孝感 荆州 黄冈 咸宁 随州 恩施",
    "湖南省:长沙 株洲 湘潭 衡阳 邵阳 岳阳 常德 张家界 益阳 郴州 永州 怀化 娄底 湘西",
    "广东省:广州 韶关 深圳 珠海 汕头 佛山 江门 湛江 茂名 肇庆 惠州 梅州 汕尾 河源 阳江 清远 东莞 中山 潮州 揭阳 云浮",
    "广西壮族自治区:南宁 柳州 桂林 梧州 北海 防城港 钦州 贵港 玉林 百色 贺州 河池 来宾 崇左",
    "海南省:海口 三亚",
    "四川省:成都 自贡 攀枝花 泸州 德阳 绵阳 广元 遂宁 内江 乐山 南充 眉山 宜宾 广安 达州 雅安 巴中 资阳",
    "贵州省:贵阳 六盘水 遵义 安顺 铜仁 毕节",
    "云南省:昆明 曲靖 玉溪 保山 昭通 丽江 普洱 临沧 大理 红河",
    "西藏自治区:拉萨 日喀则 昌都 林芝",
    "陕西省:西安 铜川 宝鸡 咸阳 渭南 延安 汉中 榆林 安康 商洛",
    "甘肃省:兰州 嘉峪关 金昌 白银 天水 武威 张掖 平凉 酒泉 庆阳 定西 陇南",
    "青海省:西宁 海东",
    "宁夏回族自治区:银川 石嘴山 吴忠 固原 中卫",
    "新疆维吾尔自治区:乌鲁木齐 克拉玛依 吐鲁番 哈密 昌吉 伊犁 喀什 阿克苏",
    "香港特别行政区:香港",
    "澳门特别行政区:澳门",
    "台湾省:台北 高雄 台中 台南",
};

void insertLine(QSqlDatabase db, const QString& field, const QString& caption, int colNum, bool visible, int type,
                int typeNum)
{
    ExecSql(db,
            QStringLiteral("insert into TCustomerGridViewLines(FFieldName,FDisplayName,FColNum,FVisible,FFieldType,"
                           "FFieldTypeNum) values(:a1,:a2,:a3,:a4,:a5,:a6)"),
            {field, caption, colNum, yes(visible), type, typeNum});
}

void seedGridViewLines(QSqlDatabase db)
{
    struct Slot {
        const char* column;
        const char* caption;
        int count;
        int type;
    };
    const Slot slotList[] = {
        {"FTxtUserDef", "自定义文本", TxtUserDefCount, cftText},
        {"FDateUserDef", "自定义日期", DateUserDefCount, cftDate},
        {"FNumberUserDef", "自定义数字", NumberUserDefCount, cftNumber},
        {"FYesUserDef", "自定义是否", YesUserDefCount, cftYesNo},
    };
    for (const Slot& s : slotList)
        for (int n = 1; n <= s.count; ++n)
            insertLine(db, QString::fromUtf8(s.column) + QString::number(n),
                       QString::fromUtf8(s.caption) + QString::number(n), s.type == cftDate ? DateFieldMarker : 0,
                       false, s.type, n);
    for (const FieldSeed& f : kFilterFields)
        insertLine(db, QString::fromUtf8(f.field), QString::fromUtf8(f.caption), f.date ? DateFieldMarker : 0,
                   false, cftFilterField, 0);
    for (const FieldSeed& f : kBuiltinFields)
        insertLine(db, QString::fromUtf8(f.field), QString::fromUtf8(f.caption), f.date ? DateFieldMarker : 0,
                   true, cftBuiltinField, 0);
    int col = 0;
    for (const FieldSeed& f : kDefaultViewColumns)
        insertLine(db, QString::fromUtf8(f.field), QString::fromUtf8(f.caption), ++col, false, cftViewColumn, 1);
}

void seedTable(QSqlDatabase db, const QString& name)
{
    if (name == QLatin1String("TCustomerGridViewLines")) {
        seedGridViewLines(db);
    } else if (name == QLatin1String("TCustomerGridViewType")) {
        ExecSql(db, QStringLiteral("insert into TCustomerGridViewType(FCGVTID,FTypeName,FIsDefault) values(:a1,:a2,:a3)"),
                {1, QStringLiteral("默认视图"), 1});
    } else if (name == QLatin1String("THolidayInfo")) {
        for (const HolidaySeed& h : kHolidays) {
            const QString date = QStringLiteral("%1-%2").arg(h.month, 2, 10, QLatin1Char('0')).arg(h.day, 2, 10, QLatin1Char('0'));
            ExecSql(db,
                    QStringLiteral("insert into THolidayInfo(FHdType,FHdName,FHdDate,FHdMonth,FHdDay) "
                                   "values(:a1,:a2,:a3,:a4,:a5)"),
                    {h.type, QString::fromUtf8(h.name), date, h.month, h.day});
        }
    } else if (name == QLatin1String("TPhoneProvince")) {
        for (const char* line : kProvinces) {
            const QString l = QString::fromUtf8(line);
            const QString province = l.section(QLatin1Char(':'), 0, 0);
            for (const QString& city : l.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                ExecSql(db, QStringLiteral("insert into TPhoneProvince(Province,city) values(:a1,:a2)"),
                        {province, city});
        }
    } else if (name == QLatin1String("TSysVer")) {
        ExecSql(db, QStringLiteral("insert into TSysVer(FErrorFlag) values(:a1)"), {QString()});
    }
}

QStringList existingTables(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select name from sqlite_master where type='table'")))
        fail(q.lastError(), QStringLiteral("cannot read the table list"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString().toLower();
    return names;
}

// Columns a file from an older build lacks are added with their own definition.
void addMissingColumns(QSqlDatabase db, const TTableDef& t)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(") + t.name + QLatin1Char(')')))
        fail(q.lastError(), t.name);
    QStringList have;
    while (q.next())
        have << q.value(1).toString().toLower();
    q.finish();
    const QString body = t.createSql.section(QLatin1Char('('), 1);
    for (QString def : body.left(body.size() - 1).split(QStringLiteral(", "))) {
        const QString col = def.section(QLatin1Char(' '), 0, 0);
        if (have.contains(col.toLower()) || def.contains(QStringLiteral("PRIMARY KEY")))
            continue;
        ExecSql(db, QStringLiteral("ALTER TABLE ") + t.name + QStringLiteral(" ADD COLUMN ") + def);
    }
}

class Transaction {
public:
    explicit Transaction(QSqlDatabase db) : db_(db)
    {
        if (!db_.transaction())
            fail(db_.lastError(), QStringLiteral("cannot begin a transaction"));
    }
    void commit()
    {
        if (!db_.commit())
            fail(db_.lastError(), QStringLiteral("cannot commit"));
        done_ = true;
    }
    ~Transaction()
    {
        if (!done_)
            db_.rollback();
    }

private:
    QSqlDatabase db_;
    bool done_ = false;
};

} // namespace

const QList<TTableDef>& MainTables()
{
    static const QList<TTableDef> tables = buildTables();
    return tables;
}

const TTableDef* FindTable(const QString& name)
{
    for (const TTableDef& t : MainTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

bool IsProgramTable(const QString& name) { return FindTable(name) != nullptr; }

bool IsTableColumn(const QString& table, const QString& column)
{
    const TTableDef* t = FindTable(table);
    return t && t->columns.contains(column, Qt::CaseInsensitive);
}

QString TableKeyColumn(const QString& table)
{
    const TTableDef* t = FindTable(table);
    return t ? t->key : QString();
}

void ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        fail(q.lastError(), sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QStringLiteral(":a") + QString::number(i + 1), values[i]);
    if (!q.exec())
        fail(q.lastError(), sql);
}

QString DatabaseLinkText(const QString& path)
{
    return QStringLiteral("无法打开数据库文件：%1\n它是一个链接，程序不通过链接读写数据库。请用文件本身替换该链接后再试。")
        .arg(QDir::toNativeSeparators(path));
}

namespace {
// The database files in use: the programs' own two and whatever a connection has
// open now (a restore's copy, a download being checked). Connections live on the
// main thread; elsewhere only the two by name.
QStringList DatabaseFilesInUse()
{
    QStringList files;
    // The data folder once it is known; asking must not make it.
    if (const QString root = PrivateRoot(); !root.isEmpty())
        files << root + QLatin1Char('/') + DataFileName << root + QLatin1Char('/') + PhoneDbFileName;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return files;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        const QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen() && !db.databaseName().isEmpty() && db.databaseName() != QLatin1String(":memory:"))
            files << db.databaseName();
    }
    return files;
}
// Set before main() runs: every file reader and writer of both programs asks it.
[[maybe_unused]] const bool kDatabaseFilesNamed = (SetDatabaseFilesSource(&DatabaseFilesInUse), true);
} // namespace

QSqlDatabase OpenDatabase(const QString& path, const QString& connectionName, bool readOnly, int busyTimeoutMs,
                          const std::function<void(const QSqlDatabase&)>& configure)
{
    // A connection of that name is opened again in place: every copy of its handle
    // (models, stores, forms) then reads from the new file instead of a dead driver.
    // SQLite opens the file and its logs by name, following a link; in the data folder
    // nothing is written through one.
    if (IsUnderPrivateRoot(path))
        for (const QString& name : WithSqliteLogs(path))
            if (LinkOnTheWay(name))
                throw EDbLinkError(DatabaseLinkText(name));
    const bool existed = QSqlDatabase::contains(connectionName);
    QString error;
    {
        QSqlDatabase db = existed ? QSqlDatabase::database(connectionName, false)
                                  : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.close();
        db.setDatabaseName(path);
        QString opts = QStringLiteral("QSQLITE_BUSY_TIMEOUT=") + QString::number(busyTimeoutMs);
        if (readOnly)
            opts += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(opts);
        const QFileInfo fi(path);
        if (readOnly && !fi.exists()) {
            error = QStringLiteral("无法打开数据库文件：") + QDir::toNativeSeparators(path);
        } else if (!readOnly && fi.exists() && !fileWritable(fi)) {
            error = QStringLiteral("数据库文件只读，无法写入：") + QDir::toNativeSeparators(path);
        } else if (!db.open()) {
            error = DbErrorText(db.lastError()).trimmed();
        } else {
            if (configure)
                configure(db);
            QSqlQuery q(db);
            // Reading the schema fails on a file that is not a database.
            if (!q.exec(QStringLiteral("select count(*) from sqlite_master"))) {
                error = DbErrorText(q.lastError()).trimmed();
            } else if (!readOnly) {
                if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
                    error = DbErrorText(q.lastError()).trimmed();
                } else if (q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
                    error = QStringLiteral("数据库文件只读，无法写入：") +
                            QDir::toNativeSeparators(path);
                }
            }
            if (error.isEmpty()) {
                q.finish();
                return db;
            }
            q.finish();
            db.close();
        }
    }
    if (!existed)
        QSqlDatabase::removeDatabase(connectionName);
    if (error.isEmpty())
        error = QStringLiteral("无法打开数据库文件：") + QDir::toNativeSeparators(path);
    throw EDbError(error);
}

void CloseDatabase(const QString& connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void CloseDatabaseKeepingHandle(const QString& connectionName)
{
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::database(connectionName, false).close();
}

namespace {

int userVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        fail(q.lastError(), QStringLiteral("cannot read the schema version"));
    return q.value(0).toInt();
}

bool hasColumn(QSqlDatabase db, const QString& table, const QString& column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')')))
        fail(q.lastError(), table);
    while (q.next())
        if (q.value(1).toString().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void addColumn(QSqlDatabase db, const QString& table, const QString& def)
{
    if (!hasColumn(db, table, def.section(QLatin1Char(' '), 0, 0)))
        ExecSql(db, QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + def);
}

// Upgrade steps, cumulative: a file at version n runs the steps n+1 .. SchemaVersion.
// Each step is written so that running it on a file that already has its parts is harmless.
void upgradeStep(QSqlDatabase db, int step)
{
    switch (step) {
    case 1:
        // Group moves look a membership up by both columns; either column alone
        // scans the whole group or all groups of a contact.
        ExecSql(db, QStringLiteral("DROP INDEX IF EXISTS IX_TCustomerGroupInfo_C"));
        ExecSql(db, QStringLiteral("DROP INDEX IF EXISTS IX_TCustomerGroupInfo_G"));
        ExecSql(db, QStringLiteral(
                        "CREATE INDEX IF NOT EXISTS IX_TCustomerGroupInfo_GC ON TCustomerGroupInfo(FGroupID,FCustomerID)"));
        ExecSql(db, QStringLiteral(
                        "CREATE INDEX IF NOT EXISTS IX_TCustomerGroupInfo_CG ON TCustomerGroupInfo(FCustomerID,FGroupID)"));
        break;
    case 2:
        // Folder pages walk the recipient key of one folder: the recipient rows carry
        // their message's folder, kept in step by triggers for every writer.
        addColumn(db, QStringLiteral("TSendSmsPhoneList"), QStringLiteral("FFolderId INTEGER"));
        ExecSql(db, QStringLiteral("UPDATE TSendSmsPhoneList SET FFolderId=(SELECT FFolderId FROM TSendSmsList "
                                   "WHERE TSendSmsList.FSSLId=TSendSmsPhoneList.FSmsId)"));
        ExecSql(db, QStringLiteral(
                        "CREATE TRIGGER IF NOT EXISTS TR_TSendSmsPhoneList_Folder AFTER INSERT ON TSendSmsPhoneList "
                        "WHEN NEW.FFolderId IS NULL BEGIN UPDATE TSendSmsPhoneList SET FFolderId=(SELECT FFolderId "
                        "FROM TSendSmsList WHERE FSSLId=NEW.FSmsId) WHERE FSSPId=NEW.FSSPId; END"));
        ExecSql(db, QStringLiteral(
                        "CREATE TRIGGER IF NOT EXISTS TR_TSendSmsList_Folder AFTER UPDATE OF FFolderId ON TSendSmsList "
                        "WHEN NEW.FFolderId IS NOT OLD.FFolderId BEGIN UPDATE TSendSmsPhoneList SET "
                        "FFolderId=NEW.FFolderId WHERE FSmsId=NEW.FSSLId; END"));
        ExecSql(db, QStringLiteral(
                        "CREATE INDEX IF NOT EXISTS IX_TSendSmsPhoneList_Folder ON TSendSmsPhoneList(FFolderId,FSSPId)"));
        break;
    case 3:
        // A row is claimed (FSendState 1) and committed before its gateway call; the
        // numbers of a placeholder row are kept beside it.
        addColumn(db, QStringLiteral("TSendSmsList"), QStringLiteral("FSendState INTEGER DEFAULT 0"));
        ExecSql(db, QStringLiteral("CREATE TABLE IF NOT EXISTS TSendSmsNumbers (FSmsId INTEGER PRIMARY KEY, "
                                   "FNumbers TEXT)"));
        ExecSql(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS TR_TSendSmsList_Numbers AFTER DELETE ON TSendSmsList "
                                   "BEGIN DELETE FROM TSendSmsNumbers WHERE FSmsId=OLD.FSSLId; END"));
        break;
    case 4:
        // The reminder SMS of each task occurrence and number: owed (FSmsId null) from the
        // transaction that writes the task's rows, then the outbox row that holds it. The rows
        // of an occurrence go with it, however it is deleted.
        ExecSql(db, QStringLiteral("CREATE TABLE IF NOT EXISTS TTaskWakeSms (FTWSId INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "FSeriesId INTEGER, FTaskDate TEXT, FTaskTime TEXT, FSchTime TEXT, FNumber TEXT, "
                                   "FTitle TEXT, FSmsText TEXT, FSmsId INTEGER)"));
        ExecSql(db, QStringLiteral(
                        "CREATE INDEX IF NOT EXISTS IX_TTaskWakeSms_Series ON TTaskWakeSms(FSeriesId,FTaskDate)"));
        ExecSql(db, QStringLiteral(
                        "CREATE INDEX IF NOT EXISTS IX_TTaskWakeSms_Owed ON TTaskWakeSms(FSeriesId) WHERE FSmsId IS NULL"));
        ExecSql(db, QStringLiteral("CREATE TRIGGER IF NOT EXISTS TR_TTaskInfo_Wake AFTER DELETE ON TTaskInfo BEGIN "
                                   "DELETE FROM TTaskWakeSms WHERE FSeriesId=OLD.FSendOnecCount AND "
                                   "FTaskDate=OLD.FtaskCompDate; END"));
        break;
    default:
        break;
    }
}

} // namespace

QStringList EnsureMainSchema(QSqlDatabase db, const TDbWaitHooks& wait)
{
    QStringList created;
    std::exception_ptr other;
    const QSqlError err = RunWhenDbFree(
        db,
        [&]() -> QSqlError {
            try {
                created = EnsureMainSchema(db);
            } catch (const EDbHeldError& e) {
                return e.Error();  // rolled back whole: tried again
            } catch (...) {
                other = std::current_exception();
            }
            return {};
        },
        wait);
    if (other)
        std::rethrow_exception(other);
    if (err.isValid())
        throw EDbHeldError(err.text().trimmed(), err);
    return created;
}

int MainSchemaVersion(QSqlDatabase db)
{
    return userVersion(db);
}

bool TableDueAt(const QString& table, int version)
{
    // Upgrade step 3 made the numbers of placeholder rows a table of their own.
    if (table.compare(QLatin1String("TSendSmsNumbers"), Qt::CaseInsensitive) == 0)
        return version >= 3;
    return IsProgramTable(table);
}

QStringList EnsureMainSchema(QSqlDatabase db)
{
    const QStringList have = existingTables(db);
    QStringList created;
    Transaction tx(db);
    for (const TTableDef& t : MainTables()) {
        if (have.contains(t.name.toLower())) {
            addMissingColumns(db, t);
            continue;
        }
        ExecSql(db, t.createSql);
        seedTable(db, t.name);
        created << t.name;
    }
    for (const auto& ix : indexes())
        ExecSql(db, ix.second);
    const int from = userVersion(db);
    if (from > SchemaVersion)
        throw EDbError(QStringLiteral("数据库文件由更新版本的程序创建（版本 ") + QString::number(from)
                       + QStringLiteral("），本程序无法使用。"));
    for (int step = from + 1; step <= SchemaVersion; ++step)
        upgradeStep(db, step);
    if (from != SchemaVersion)
        ExecSql(db, QStringLiteral("PRAGMA user_version=") + QString::number(SchemaVersion));
    tx.commit();
    return created;
}

void EnsurePhoneDbSchema(QSqlDatabase db)
{
    Transaction tx(db);
    ExecSql(db, QStringLiteral("CREATE TABLE IF NOT EXISTS MobileInfo (segment TEXT, province TEXT, city TEXT)"));
    ExecSql(db, QStringLiteral("CREATE INDEX IF NOT EXISTS IX_MobileInfo_Segment ON MobileInfo(segment)"));
    tx.commit();
}

static const TTableDef& keyedTable(const QString& table)
{
    const TTableDef* t = FindTable(table);
    if (!t || t->key.isEmpty())
        throw std::invalid_argument(("not a table with an autonumber key: " + table).toStdString());
    return *t;
}

void ResetTableKey(QSqlDatabase db, const QString& table)
{
    const TTableDef& t = keyedTable(table);
    // AUTOINCREMENT keeps its counter in sqlite_sequence; without the row the next
    // id is the highest id left + 1.
    ExecSql(db, QStringLiteral("delete from sqlite_sequence where name=:a1"), {t.name});
}

void ResetTable(QSqlDatabase db, const QString& table)
{
    const TTableDef& t = keyedTable(table);
    Transaction tx(db);
    ExecSql(db, QStringLiteral("delete from ") + t.name); // name from our own list
    ResetTableKey(db, t.name);
    tx.commit();
}

void CreateTempTable(QSqlDatabase db)
{
    const QString sql = QStringLiteral("CREATE TABLE Temp (ID INTEGER PRIMARY KEY AUTOINCREMENT, Tel VARCHAR(15))");
    try {
        ExecSql(db, sql);
    } catch (const EDbError&) {
        DropTempTable(db);
        ExecSql(db, sql);
    }
}

void DropTempTable(QSqlDatabase db) { ExecSql(db, QStringLiteral("DROP TABLE IF EXISTS Temp")); }

namespace {
std::function<void()>& swapHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetCompactionSwapHook(std::function<void()> hook) { swapHook() = std::move(hook); }

void RemoveDatabaseFiles(const QString& file, bool logsOnly)
{
    // QFile::remove unlinks: a link goes, what it points at stays.
    for (const QString& log : SqliteLogSuffixes())
        QFile::remove(file + log);
    if (!logsOnly)
        QFile::remove(file);
}

bool WalLogsBeside(const QString& file)
{
    return QFileInfo::exists(file + QStringLiteral("-wal")) || QFileInfo::exists(file + QStringLiteral("-shm"));
}

void VacuumIntoNewFile(QSqlDatabase db, const QString& target)
{
    // SQLite creates its copy through any link at the name (and its journal beside
    // the link's target): the name is made a file of ours first.
    RemoveDatabaseFiles(target, true);
    {
        QFile made;
        if (!CreateFileAnew(made, target))
            throw EDbError(QStringLiteral("无法写入文件：") + QDir::toNativeSeparators(target));
    }
    QSqlQuery v(db);
    // An empty file is taken as the target; one holding anything is refused.
    if (!v.prepare(QStringLiteral("VACUUM INTO :a1")) || (v.bindValue(QStringLiteral(":a1"), target), !v.exec())) {
        const QSqlError e = v.lastError();
        v.finish();
        RemoveDatabaseFiles(target);
        fail(e, QStringLiteral("VACUUM INTO"));
    }
}

namespace {
std::function<qint64(const QString&)>& diskSpaceProbe()
{
    static std::function<qint64(const QString&)> probe;
    return probe;
}
} // namespace

void SetDiskSpaceProbe(std::function<qint64(const QString&)> probe) { diskSpaceProbe() = std::move(probe); }

qint64 DatabaseDiskFreeBytes(const QString& folder)
{
    return diskSpaceProbe() ? diskSpaceProbe()(folder) : FreeDiskBytes(folder);
}

QString CompactionRoomRefusal(const QString& file)
{
    const qint64 free = DatabaseDiskFreeBytes(QFileInfo(file).absolutePath());
    if (free < 0)
        return {};  // unknown: the copy itself will tell
    // The copy is at most the file with its log folded in; the disk keeps the room
    // every large write leaves for the database and the logs.
    const qint64 copy = QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
    if (LeavesFree(free, copy))
        return {};
    const qint64 need = copy + kDiskReserveBytes;
    auto mb = [](qint64 b) { return QString::number(double(b) / (1 << 20), 'f', 1); };
    return QStringLiteral("磁盘空间不足：压缩需要约%1 MB，磁盘上只剩%2 MB。请释放磁盘空间后再试。").arg(mb(need), mb(free));
}

namespace {
// The log of a database file no connection has open, copied into the file on a
// connection of its own while the windows paint: the opening of the file and the
// checkpoint that follow find nothing left to do. What fails here the opening says.
void CheckpointWhilePainting(const QString& path, const std::function<void()>& pump)
{
    if (!pump)
        return;
    for (const char* suffix : {"", "-wal", "-shm"})
        if (LinkOnTheWay(path + QLatin1String(suffix)))
            return;
    const QByteArray name = QFile::encodeName(path);
    RunPumped(
        [&name] {
            sqlite3* h = nullptr;
            if (sqlite3_open_v2(name.constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) ==
                SQLITE_OK) {
                sqlite3_busy_timeout(h, 1000);
                // A connection finds the file's log when it first reads (and recovers it then).
                sqlite3_exec(h, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
                sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            }
            sqlite3_close(h);
        },
        pump);
}
} // namespace

bool CompactDatabase(const QString& path, QString* error, QString* shown, const std::function<void()>& pump)
{
    const QFileInfo fi(path);
    const QString dir = fi.absolutePath() + QLatin1Char('/');
    const QString temp = dir + QStringLiteral("Temp.mdb");
    const QString conn = QStringLiteral("Compact_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString why, said;
    auto sqlFail = [&said](const QSqlError& e, const QString& what) {
        try {
            fail(e, what);
        } catch (const EDbError& x) {
            said = x.Message();
            throw;
        }
    };
    // Held from the check that nobody has the file open to the swap: a program that
    // opens it meanwhile waits and then opens the new file.
    TDatabaseUseLock swap(fi.absoluteFilePath());
    try {
        if (!fi.exists())
            throw EDbError(QStringLiteral("file not found: ") + QDir::toNativeSeparators(path));
        QString held;
        if (!swap.LockExclusive(DatabaseUseWaitMs, &held)) {
            // The program keeps its own lock file open: one replaced since is named.
            if (swap.Failure() != TDatabaseUseLock::TFailure::InUse)
                said = DatabaseLockFailedText(swap);
            throw EDbError(held);
        }
        said = CompactionRoomRefusal(path);
        if (!said.isEmpty())
            throw EDbError(QStringLiteral("no room on the disk for the copy"));
        CheckpointWhilePainting(fi.absoluteFilePath(), pump);
        {
            QSqlDatabase db = OpenDatabase(path, conn, false, 1000);
            const TStatementPump painting(db, pump);
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                sqlFail(q.lastError(), QStringLiteral("checkpoint failed"));
            if (!q.next())
                sqlFail(q.lastError(), QStringLiteral("checkpoint failed"));
            if (q.value(0).toInt() != 0)
                throw EDbError(QStringLiteral("database is in use"));
            q.finish();
            try {
                VacuumIntoNewFile(db, temp);
            } catch (const EDbError& e) {
                said = e.Message();
                throw;
            }
        }
        CloseDatabase(conn);
        // The last connection to close removes the log files; when they are still there
        // another connection has the file open and would go on writing to the old one.
        if (WalLogsBeside(path))
            throw EDbError(QStringLiteral("database is in use"));
        if (FileCheckResult(temp, "PRAGMA quick_check", pump) != QLatin1String("ok"))
            throw EDbError(QStringLiteral("the compacted copy is damaged"));
        // SQLite writes the copy for the rollback journal: it is given the log every
        // opening gives the file, so nobody's first opening after the swap needs the
        // write lock to switch it while another program holds that lock.
        OpenDatabase(temp, conn, false);
        CloseDatabase(conn);
        RemoveDatabaseFiles(temp, true);
        if (swapHook())
            swapHook()();
        // rename(2) swaps the file in one step: readers see the old or the new one.
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fi.absoluteFilePath()).constData()) != 0)
            throw EDbError(QStringLiteral("cannot replace ") + QDir::toNativeSeparators(path));
        return true;
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    CloseDatabase(conn);
    RemoveDatabaseFiles(temp);
    if (error)
        *error = why;
    if (shown)
        *shown = said;
    WriteErrorLog(QStringLiteral("CompactDatabase Error ") + why);
    return false;
}
