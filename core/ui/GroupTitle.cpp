/*
 * Widens the caption rect a group box's style reports so the whole caption stays visible. The
 * proxy asks its base style for the rect, then measures the caption in the option's font and in a
 * bold copy of it. It takes the wider measure plus 2 pixels and grows the rect away from the
 * caption's alignment, never beyond the box. KeepGroupTitleWhole gives a single box its own
 * instance, which the box owns.
 */
#include "core/ui/GroupTitle.h"

#include <QApplication>
#include <QGroupBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace {
class TWholeTitleStyle : public QProxyStyle {
public:
    explicit TWholeTitleStyle(QStyle* base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex* opt, SubControl sc,
                         const QWidget* w) const override
    {
        QRect r = QProxyStyle::subControlRect(cc, opt, sc, w);
        const auto* g = qstyleoption_cast<const QStyleOptionGroupBox*>(opt);
        if (cc != CC_GroupBox || sc != SC_GroupBoxLabel || !g || g->text.isEmpty() || !r.isValid())
            return r;
        QFont bold = w ? w->font() : QApplication::font();
        bold.setBold(true);  // some styles draw the caption bold
        const int need = std::max(opt->fontMetrics.horizontalAdvance(g->text, Qt::TextShowMnemonic),
                                  QFontMetrics(bold).horizontalAdvance(g->text, Qt::TextShowMnemonic)) + 2;
        // Growth is limited to the room left in the box. For example, need 80, rect 70 and box 200
        // give extra = 10.
        const int extra = std::min(need - r.width(), opt->rect.width() - r.width());
        if (extra <= 0)
            return r;
        switch (g->textAlignment & Qt::AlignHorizontal_Mask) {
        case Qt::AlignRight:
            r.setLeft(r.left() - extra);
            break;
        case Qt::AlignHCenter:
            // An odd extra puts the larger half on the right: an extra of 5 moves the left edge by
            // 2 and the right edge by 3.
            r.adjust(-extra / 2, 0, extra - extra / 2, 0);
            break;
        default:
            r.setRight(r.right() + extra);
        }
        // Inside the box.
        if (r.left() < opt->rect.left())
            r.moveLeft(opt->rect.left());
        if (r.right() > opt->rect.right())
            r.moveRight(opt->rect.right());
        return r;
    }
};
} // namespace

void KeepGroupTitleWhole(QGroupBox* box)
{
    if (!box)
        return;
    // A style of its own, made like the application's: children keep the application's style.
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* style = new TWholeTitleStyle(base);
    style->setParent(box);
    box->setStyle(style);
}
