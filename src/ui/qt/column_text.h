#pragma once

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QStyledItemDelegate>

class QPainter;

namespace tapvane::qtui {

// Text set on a grid of equal columns, as a console sets it: a character takes one column, or
// two where its glyph is wider than one column (Chinese), and is centred in them when its glyph
// is not exactly as wide. Lines padded with blanks then line up whatever the fixed-pitch font's
// Chinese measures against its Latin.
class ColumnText {
  public:
    explicit ColumnText(const QFont& font);

    qreal columnWidth() const { return column_; }
    // The columns the text takes.
    int columns(const QString& text) const;
    // Where the character that starts at `index` (a UTF-16 index) is set, from the text's left.
    qreal xOf(const QString& text, qsizetype index) const;
    // Draws the text from the left of `rect`, centred in its height, clipped to it.
    void draw(QPainter& painter, const QRectF& rect, const QString& text) const;

  private:
    struct Glyph {
        int columns;
        qreal advance;
    };
    Glyph glyph(char32_t c) const;

    QFont font_;
    qreal column_ = 1;
    mutable QHash<char32_t, Glyph> glyphs_;
};

// A label whose one line is set on the columns of its font.
class ColumnLabel : public QLabel {
  public:
    ColumnLabel(const QString& text, const QFont& font, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColumnText columns_;
};

// Draws the items of a list on the columns of the list's font.
class ColumnDelegate : public QStyledItemDelegate {
  public:
    ColumnDelegate(const QFont& font, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    ColumnText columns_;
};

}  // namespace tapvane::qtui
