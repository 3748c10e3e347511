#include "core/RegInfo.h"
#include "core/Public.h"

#include "core/Schema.h"
#include "core/SecretStore.h"
#include "core/SmsApi.h"
#include "core/UserWrite.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

const QStringList TradeNames = {
    QStringLiteral("政府机构"), QStringLiteral("金融银行"), QStringLiteral("科研教育"), QStringLiteral("新闻媒体"),
    QStringLiteral("交通旅游"), QStringLiteral("计算机行业"), QStringLiteral("生活服务"), QStringLiteral("休闲娱乐"),
    QStringLiteral("人文艺术"), QStringLiteral("医药卫生"), QStringLiteral("机械制品"), QStringLiteral("化工行业"),
    QStringLiteral("家居用品"), QStringLiteral("电子电工"), QStringLiteral("环保行业"), QStringLiteral("纺织皮革"),
    QStringLiteral("建筑建材"), QStringLiteral("服装行业"), QStringLiteral("农业行业"), QStringLiteral("食品饮料"),
    QStringLiteral("包装纸类"), QStringLiteral("商务服务"), QStringLiteral("治金矿产"), QStringLiteral("办公文教"),
    QStringLiteral("家用电器"), QStringLiteral("汽摩配件"), QStringLiteral("运动休闲"), QStringLiteral("通讯产品"),
    QStringLiteral("安全防护"), QStringLiteral("能源行业"), QStringLiteral("玩具行业"), QStringLiteral("加工行业"),
    QStringLiteral("印刷出版 "), QStringLiteral("交通运输"), QStringLiteral("礼品工艺"), QStringLiteral("传媒行业"),
    QStringLiteral("照明工业"), QStringLiteral("仪器仪表"), QStringLiteral("五金工具"), QStringLiteral("橡塑行业"),
    QStringLiteral("其他行业"),
};

TRegCheck CheckRegProfile(const TRegProfile& p)
{
    if (p.EpName.trimmed().isEmpty())
        return {QStringLiteral("企业名称不能为空！"), TRegField::EpName};
    if (p.LinkMan.trimmed().isEmpty())
        return {QStringLiteral("企业联系人不能为空！"), TRegField::LinkMan};
    if (p.Phone.trimmed().isEmpty())
        return {QStringLiteral("联系电话不能为空！"), TRegField::Phone};
    if (p.Tel.trimmed().isEmpty())
        return {QStringLiteral("联系手机不能为空！"), TRegField::Tel};
    if (p.Manager.trimmed().isEmpty())
        return {QStringLiteral("客户经理不能为空！"), TRegField::Manager};
    return {};
}

QString RegisterEnterprise(TSms_API& api, const TRegProfile& p)
{
    TEnterpriseInfo info;
    info.accInst = p.EpName.trimmed();
    info.accAddr = p.Address;
    info.accContact = p.LinkMan.trimmed();
    info.accTel = p.Phone.trimmed();
    info.accMob = p.Tel.trimmed();
    info.accFax = p.Fax;
    info.accEmail = p.Email;
    info.ACCPOST = p.PostCode;
    info.accWorks = p.Trade.trimmed();
    TEnterpriseRegistry_Re re;
    try {
        api.Register(info, re);
    } catch (const ESms_Error& e) {
        return e.Message();
    }
    if (re.replyCode != 1)
        return re.replyMsg.isEmpty() ? QStringLiteral("企业注册失败") : re.replyMsg;
    return {};
}

namespace {
const char* const kColumns[] = {"FAccountName", "FCompanyAddress", "FLinkMan", "FCompanyPhone", "FAccountPhone",
                                "FCompanyFax",  "FCompanyMail",    "FCompanyPost", "FWorks", "FManager"};

QStringList Values(const TRegProfile& p)
{
    return {p.EpName, p.Address, p.LinkMan, p.Phone, p.Tel, p.Fax, p.Email, p.PostCode, p.Trade, p.Manager};
}
} // namespace

bool LoadAccountInfo(QSqlDatabase db, const QString& account, TRegProfile& out)
{
    QSqlQuery q(db);
    QString cols;
    for (const char* c : kColumns)
        cols += (cols.isEmpty() ? QString() : QStringLiteral(",")) + QLatin1String(c);
    if (!q.prepare(QStringLiteral("select %1 from TAccountInfo where FSmsAccount=:a1").arg(cols)))
        throw EDbError(DbErrorText(q.lastError()).trimmed());
    q.bindValue(QStringLiteral(":a1"), account);
    if (!q.exec())
        throw EDbError(DbErrorText(q.lastError()).trimmed());
    if (!q.next())
        return false;
    QString* fields[] = {&out.EpName, &out.Address, &out.LinkMan, &out.Phone, &out.Tel,
                         &out.Fax,    &out.Email,   &out.PostCode, &out.Trade, &out.Manager};
    for (int i = 0; i < 10; ++i)
        *fields[i] = q.value(i).toString().trimmed();
    return true;
}

void SaveAccountInfo(QSqlDatabase db, const QString& account, const QString& password, const TRegProfile& p,
                     const QString& serviceCode)
{
    QVariantList values{account, ProtectSecret(password)};
    for (const QString& v : Values(p))
        values << v.trimmed();
    values << serviceCode;
    QString cols = QStringLiteral("FSmsAccount,FSmsPassword");
    QString marks = QStringLiteral(":a1,:a2");
    for (int i = 0; i < 10; ++i) {
        cols += QLatin1Char(',') + QLatin1String(kColumns[i]);
        marks += QStringLiteral(",:a%1").arg(i + 3);
    }
    cols += QStringLiteral(",FServerCord");
    marks += QStringLiteral(",:a13");
    // One row per account: an existing row is replaced as a whole.
    RunUserWrite(db, [&] {
        ExecSql(db, QStringLiteral("insert or replace into TAccountInfo(%1) values(%2)").arg(cols, marks), values);
    });
}
