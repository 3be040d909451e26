/*
 * Lays text out on a grid of equal columns, so that Latin and Chinese characters line up even when
 * the font's own widths do not. ColumnText measures each code point once, gives it zero, one or
 * two columns, and draws the text in runs placed on the grid. ColumnLabel and ColumnDelegate use
 * it for a label and for the cells of an item view, and take their widths from the same column
 * counts, so measured and painted text agree.
 */
#include "ui/qt/column_text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace tapvane::qtui {

namespace {

// What a glyph may differ from a whole number of columns and still count as filling them.
constexpr qreal kExact = 0.01;

// Walks the text's code points: f(index, length, codePoint).
template <typename F>
void forEachCodePoint(const QString& text, F&& f) {
    // Steps by one or two UTF-16 units so that a surrogate pair is measured and drawn whole; an
    // unpaired half is passed on alone.
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            f(i, 2, QChar::surrogateToUcs4(c, text[i + 1]));
            i += 2;
        } else {
            f(i, 1, char32_t{c.unicode()});
            i += 1;
        }
    }
}

// The text cut into runs that the font sets at the right places by itself: characters that fill
// their columns exactly share a run; any other character is a run of its own, centred in its
// columns. Marks of no width stay with the character before them. f(x, from, length).
template <typename Measure, typename F>
void forEachRun(const QString& text, qreal column, Measure&& measure, F&& f) {
    int col = 0;
    qsizetype from = -1;
    qsizetype length = 0;
    qreal x = 0;
    bool runIsExact = false;
    // Emits the pending run, if there is one. It reads x, from and length, so it has to run before
    // a new run overwrites them.
    auto flush = [&] {
        if (from >= 0) {
            f(x, from, length);
        }
        from = -1;
        length = 0;
    };
    forEachCodePoint(text, [&](qsizetype i, qsizetype n, char32_t c) {
        const auto [columns, advance] = measure(c);
        // A mark joins the open run without moving the column. With no run open, at the start of
        // the text, it falls through and begins one.
        if (columns == 0 && from >= 0) {
            length += n;
            return;
        }
        const qreal width = columns * column;
        const bool exact = std::abs(advance - width) < kExact;
        // Only an exact character after an exact run may extend it. With 8-pixel columns, a
        // two-column glyph 14 wide at column 3 starts its own run at 24 + (16 - 14) / 2 = 25.
        if (!(exact && runIsExact && from >= 0)) {
            flush();
            from = i;
            x = col * column + (exact ? 0 : (width - advance) / 2);
            runIsExact = exact;
        }
        length += n;
        col += columns;
    });
    // The last run has no following character to push it out.
    flush();
}

}  // namespace

ColumnText::ColumnText(const QFont& font) : font_(font) {
    const QFontMetricsF m(font_);
    const qreal latin = m.horizontalAdvance(QLatin1Char('W'));
    const qreal chinese = m.horizontalAdvance(QString(QChar(0x4E2D)));
    // The column fits both a 'W' and half a Chinese character: widths 7 and 16 give 8, widths 9
    // and 16 give 9. The floor of 1 keeps columns from collapsing when the font reports no widths.
    column_ = std::max({latin, chinese / 2, qreal{1}});
}

// Measuring is done once per code point; later calls answer from the cache, which holds only for
// font_ as it was when measured.
ColumnText::Glyph ColumnText::glyph(char32_t c) const {
    const auto found = glyphs_.constFind(c);
    if (found != glyphs_.constEnd()) {
        return *found;
    }
    // Control characters are not measured and count as one exactly filled column.
    Glyph g{1, column_};
    if (c >= 0x20) {
        const QFontMetricsF m(font_);
        g.advance = m.horizontalAdvance(QString::fromUcs4(&c, 1));
        // The quarter column of slack keeps slightly wide glyphs in one column: with 8-pixel
        // columns, an advance of 10 takes one and 11 takes two. Two is the maximum, however wide
        // the glyph.
        g.columns = g.advance <= 0 ? 0 : g.advance > column_ * 1.25 ? 2 : 1;
    }
    glyphs_.insert(c, g);
    return g;
}

int ColumnText::columns(const QString& text) const {
    int total = 0;
    forEachCodePoint(text, [&](qsizetype, qsizetype, char32_t c) { total += glyph(c).columns; });
    return total;
}

// Gives the left edge of the glyph that starts at index, with the same centring as forEachRun; the
// two have to change together. An index that starts no code point, such as the text's size or the
// second half of a pair, gives the right end of the text.
qreal ColumnText::xOf(const QString& text, qsizetype index) const {
    int col = 0;
    qreal found = -1;
    forEachCodePoint(text, [&](qsizetype i, qsizetype, char32_t c) {
        const Glyph g = glyph(c);
        if (i == index) {
            const qreal width = g.columns * column_;
            found = col * column_ +
                    (std::abs(g.advance - width) < kExact ? 0 : (width - g.advance) / 2);
        }
        col += g.columns;
    });
    return found >= 0 ? found : col * column_;
}

void ColumnText::draw(QPainter& painter, const QRectF& rect, const QString& text) const {
    const QFontMetricsF m(font_);
    painter.save();
    painter.setFont(font_);
    // Intersecting keeps the clip the painter already had, so a cell cannot draw outside the area
    // being repainted.
    painter.setClipRect(rect, Qt::IntersectClip);
    // Centres the line by font height, then goes down to the baseline drawText expects: height 30,
    // font height 20 and ascent 16 give 5 + 16 = 21 below the top.
    const qreal baseline = rect.top() + (rect.height() - m.height()) / 2 + m.ascent();
    forEachRun(
        text, column_,
        [this](char32_t c) {
            const Glyph g = glyph(c);
            return std::pair{g.columns, g.advance};
        },
        [&](qreal x, qsizetype from, qsizetype length) {
            painter.drawText(QPointF(rect.left() + x, baseline), text.mid(from, length));
        });
    painter.restore();
}

ColumnLabel::ColumnLabel(const QString& text, const QFont& font, QWidget* parent)
    : QLabel(text, parent), columns_(font) {
    // sizeHint takes its height from the widget's font, so that has to be the font the columns
    // were measured with.
    setFont(font);
}

QSize ColumnLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up, since a width cut to whole pixels could clip the last glyph.
    return {static_cast<int>(std::ceil(columns_.columns(text()) * columns_.columnWidth())) +
                margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ColumnLabel::minimumSizeHint() const {
    // Zero width lets a layout make the label narrower than its text; draw then clips the rest.
    return {0, sizeHint().height()};
}

// Replaces QLabel's own painting, so the text starts at the left and is centred vertically
// whatever the label's alignment.
void ColumnLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    columns_.draw(painter, contentsRect(), text());
}

ColumnDelegate::ColumnDelegate(const QFont& font, QObject* parent)
    : QStyledItemDelegate(parent), columns_(font) {}

namespace {

// Shared by paint and sizeHint, so the width asked for includes the margins that painting takes
// off.
int textMargin(const QWidget* widget) {
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

}  // namespace

void ColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const QString text = item.text;
    // Cleared after the copy above, or the style would draw the text a second time in its own
    // spacing.
    item.text.clear();
    const QWidget* widget = item.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // Background, selection and focus as the style draws them; the text on the columns.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    // The colour is chosen here because the style no longer draws the text; it follows the
    // enabled, active and selected states.
    const QPalette::ColorGroup group =
        !item.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
        : item.state.testFlag(QStyle::State_Active) ? QPalette::Normal
                                                    : QPalette::Inactive;
    const QPalette::ColorRole role =
        item.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    const int margin = textMargin(widget);
    painter->save();
    painter->setPen(item.palette.color(group, role));
    columns_.draw(*painter, QRectF(item.rect).adjusted(margin, 0, -margin, 0), text);
    painter->restore();
}

QSize ColumnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Only the width is replaced; the height stays the base delegate's.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    size.setWidth(static_cast<int>(std::ceil(columns_.columns(text) * columns_.columnWidth())) +
                  2 * textMargin(option.widget));
    return size;
}

}  // namespace tapvane::qtui
