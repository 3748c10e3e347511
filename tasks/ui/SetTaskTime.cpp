/*
 * Builds the repeat-rule dialog of a periodic task: a start time, a date range, and one of four
 * frequencies whose radio buttons switch a stack of matching pages. Input gathers every control
 * into a TTaskPeriodInput, whatever frequency is chosen. cxButton1Click passes that input to
 * BuildTaskPeriod, then either shows the error and keeps the dialog open or stores the period in
 * Result and accepts. ShowSetTaskTime runs the dialog and copies Result out only on OK.
 */
#include "tasks/ui/SetTaskTime.h"

#include "core/Guard.h"
#include "core/ui/ShowMsg.h"
#include "tasks/TaskOccurrence.h"
#include "tasks/ui/AddTask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Items 1 to last, each carrying its own number as item data, so Input reads the chosen value with
// currentData rather than the text; for example, NumberList(12) gives the months 1 to 12.
QComboBox* NumberList(int last, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    for (int i = 1; i <= last; ++i)
        c->addItem(QString::number(i), i);
    return c;
}

QDateEdit* DateField(const QDate& d, QWidget* parent)
{
    auto* e = new QDateEdit(d, parent);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return e;
}

} // namespace

// The pages must be added to cxPageControl1 in the same order as the rgFrequency buttons (day,
// week, month, year), because each button's index is also the index of its page.
Tfrm_SetTaskTime::Tfrm_SetTaskTime(QWidget* parent) : Tfrm_Basic(parent)
{
    setObjectName("frm_SetTaskTime");
    setWindowTitle(QStringLiteral("周期执行设置"));
    CentreOnOwner(frm_AddTask());
    auto* timeBox = new QGroupBox(QStringLiteral("任务时间设置"), this);
    auto* timeRow = new QHBoxLayout(timeBox);
    cxTimeEdit1 = new QTimeEdit(QTime(9, 0), timeBox);
    cxTimeEdit1->setObjectName("cxTimeEdit1");
    cxTimeEdit1->setDisplayFormat(QStringLiteral("HH:mm"));
    timeRow->addWidget(cxTimeEdit1);
    timeRow->addStretch();

    auto* rangeBox = new QGroupBox(QStringLiteral("任务有效日期设置"), this);
    auto* range = new QGridLayout(rangeBox);
    // Defaults to a ten-day range starting today; the one-year note below is only a label, and
    // this dialog checks no range itself.
    const QDate today = QDate::currentDate();
    cxDateEdit1 = DateField(today, rangeBox);
    cxDateEdit1->setObjectName("cxDateEdit1");
    cxDateEdit2 = DateField(today.addDays(10), rangeBox);
    cxDateEdit2->setObjectName("cxDateEdit2");
    range->addWidget(new QLabel(QStringLiteral("开始日期："), rangeBox), 0, 0);
    range->addWidget(cxDateEdit1, 0, 1);
    range->addWidget(new QLabel(QStringLiteral("结束日期："), rangeBox), 0, 2);
    range->addWidget(cxDateEdit2, 0, 3);
    range->addWidget(new QLabel(QStringLiteral("任务有效期在一年之内。 "), rangeBox), 1, 0, 1, 4);

    auto* freqBox = new QGroupBox(QStringLiteral("发生频率"), this);
    auto* freq = new QHBoxLayout(freqBox);
    auto* radios = new QVBoxLayout;
    for (const char* caption : {"按天", "按周", "按月", "按年"}) {
        auto* r = new QRadioButton(QString::fromUtf8(caption), freqBox);
        rgFrequency << r;
        radios->addWidget(r);
    }
    // This is set before the toggled connections exist, so no signal fires here; the stack already
    // shows its first page, the day page, which matches this button.
    rgFrequency[0]->setChecked(true);
    radios->addStretch();
    freq->addLayout(radios);
    cxPageControl1 = new QStackedWidget(freqBox);
    freq->addWidget(cxPageControl1, 1);

    // The step box stands in the gap of its caption: "每 [N] 天", "每 [N] 周的：".
    auto* dayPage = new QWidget(cxPageControl1);
    auto* day = new QGridLayout(dayPage);
    rbEveryDays = new QRadioButton(QStringLiteral("每"), dayPage);
    rbEveryDays->setChecked(true);
    seDays = new QSpinBox(dayPage);
    seDays->setRange(1, MaxDayStep);
    lblDays = new QLabel(QStringLiteral("天"), dayPage);
    lblDays->setBuddy(seDays);
    auto* everyDays = new QHBoxLayout;
    everyDays->addWidget(rbEveryDays);
    everyDays->addWidget(seDays);
    everyDays->addWidget(lblDays);
    everyDays->addStretch();
    rbWorkingDays = new QRadioButton(QStringLiteral("每个工作日"), dayPage);
    day->addLayout(everyDays, 0, 0);
    day->addWidget(rbWorkingDays, 1, 0);
    day->setRowStretch(2, 1);
    cxPageControl1->addWidget(dayPage);

    auto* weekPage = new QWidget(cxPageControl1);
    auto* week = new QGridLayout(weekPage);
    seWeeks = new QSpinBox(weekPage);
    seWeeks->setRange(1, MaxWeekStep);
    lblWeeks = new QLabel(QStringLiteral("周的："), weekPage);
    lblWeeks->setBuddy(seWeeks);
    auto* everyWeeks = new QHBoxLayout;
    everyWeeks->addWidget(new QLabel(QStringLiteral("每"), weekPage));
    everyWeeks->addWidget(seWeeks);
    everyWeeks->addWidget(lblWeeks);
    everyWeeks->addStretch();
    week->addLayout(everyWeeks, 0, 0, 1, 4);
    // Seven boxes in two rows of four: d 0 to 3 fill row 1, and d 4 to 6 fill columns 0 to 2 of
    // row 2. Their order is the order of WeekDays in Input.
    for (int d = 0; d < 7; ++d) {
        auto* c = new QCheckBox(WeekDayCaptions()[d], weekPage);
        cbWeekDays << c;
        week->addWidget(c, 1 + d / 4, d % 4);
    }
    cxPageControl1->addWidget(weekPage);

    auto* monthPage = new QWidget(cxPageControl1);
    auto* month = new QHBoxLayout(monthPage);
    cbMonthDay = NumberList(31, monthPage);
    month->addWidget(new QLabel(QStringLiteral("每月的"), monthPage));
    month->addWidget(cbMonthDay);
    month->addWidget(new QLabel(QStringLiteral("日执行该任务"), monthPage));
    month->addStretch();
    cxPageControl1->addWidget(monthPage);

    auto* yearPage = new QWidget(cxPageControl1);
    auto* year = new QHBoxLayout(yearPage);
    cbMonth = NumberList(12, yearPage);
    cbYearDay = NumberList(31, yearPage);
    year->addWidget(new QLabel(QStringLiteral("每年的"), yearPage));
    year->addWidget(cbMonth);
    year->addWidget(new QLabel(QStringLiteral("月"), yearPage));
    year->addWidget(cbYearDay);
    year->addWidget(new QLabel(QStringLiteral("日执行该任务"), yearPage));
    year->addStretch();
    cxPageControl1->addWidget(yearPage);

    QHBoxLayout* buttons = NewOkCancelRow(this, cxButton1, cxButton2, "cxButton1", "cxButton2");
    auto* main = new QVBoxLayout(this);
    main->addWidget(timeBox);
    main->addWidget(rangeBox);
    main->addWidget(freqBox);
    main->addLayout(buttons);

    // Only the button turning on switches the page; the one being turned off also emits
    // toggled(false), which is ignored.
    for (int i = 0; i < rgFrequency.size(); ++i)
        connect(rgFrequency[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                cxPageControl1->setCurrentIndex(i);
        });
    connect(cxButton1, &QPushButton::clicked, this,
            [this] { Guarded("Tfrm_SetTaskTime.cxButton1Click", [this] { cxButton1Click(); }); });
    connect(cxButton2, &QPushButton::clicked, this, [this] { reject(); });
}

TTaskPeriodInput Tfrm_SetTaskTime::Input() const
{
    TTaskPeriodInput in;
    in.Time = cxTimeEdit1->time();
    in.Begin = cxDateEdit1->date();
    in.End = cxDateEdit2->date();
    // Frequency becomes the index of the checked button: 0 for day, 1 for week, 2 for month, 3 for
    // year.
    for (int i = 0; i < rgFrequency.size(); ++i)
        if (rgFrequency[i]->isChecked())
            in.Frequency = i;
    // The fields of every page are read, even those of pages that are not chosen; choosing by
    // Frequency is left to BuildTaskPeriod.
    in.WorkingDays = rbWorkingDays->isChecked();
    in.DayStep = seDays->value();
    in.WeekStep = seWeeks->value();
    for (int d = 0; d < 7; ++d)
        in.WeekDays[d] = cbWeekDays[d]->isChecked();
    in.MonthDay = cbMonthDay->currentData().toInt();
    in.Month = cbMonth->currentData().toInt();
    in.YearDay = cbYearDay->currentData().toInt();
    return in;
}

void Tfrm_SetTaskTime::cxButton1Click()
{
    const TTaskPeriodResult r = BuildTaskPeriod(Input());
    // A non-empty Error rejects the input; the dialog stays open so the user can correct it, and
    // Result keeps its previous value.
    if (!r.Error.isEmpty()) {
        ShowMsg(r.Error, QStringLiteral("提示"), mtWarning, mbOK, this);
        // The end date gets focus only when BuildTaskPeriod marks it as the field at fault.
        if (r.EndDateAtFault)
            cxDateEdit2->setFocus();
        return;
    }
    Result = r.Period;
    accept();
}

bool ShowSetTaskTime(TTaskPeriod& period)
{
    Tfrm_SetTaskTime f;
    // The dialog is local, so Result is copied out before it is destroyed; on Cancel, period is
    // not touched.
    if (ExecDialog(f) != QDialog::Accepted)
        return false;
    period = f.Result;
    return true;
}
