#include "ui/qt/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QAbstractListModel>
#include <QListView>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "app/drawn_lines.h"
#include "keyclick/form1_captions.h"
#include "model/key_table.h"
#include "ui/qt/art.h"
#include "ui/qt/click_label.h"
#include "ui/qt/column_text.h"
#include "ui/qt/fonts.h"
#include "ui/qt/own_windows.h"
#include "ui/qt/plain_labels.h"
#include "ui/qt/qt_text.h"

namespace tapvane::qtui {

namespace {

constexpr int kWidth = 567;
constexpr int kHeight = 246;
constexpr int kRightColumnWidth = 150;
constexpr int kTrayWatchMs = 1000;

// Whether the icon is a StatusNotifierItem that a panel's tray (waybar, swaybar, KDE's) draws
// and clicks on: always on Wayland, and on X11 where such a tray runs, as Qt decides at the
// first icon. Such a tray calls the item's Activate for a left click, which Qt passes on as a
// single click, and never reports a double click.
bool iconIsStatusNotifierItem() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return true;
    }
    static const bool host = [] {
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        QDBusInterface tray(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher,
                            QDBusConnection::sessionBus());
        return tray.isValid() && tray.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return host;
}

// The picture strip along the top; its labels are laid over it.
class Banner : public QWidget {
  public:
    explicit Banner(QWidget* parent) : QWidget(parent), picture_(art::banner()) {
        setFixedHeight(picture_.height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A window wider than the picture continues it in the colour of its right edge.
        p.fillRect(rect(), picture_.toImage().pixelColor(picture_.width() - 1, 0));
        p.drawPixmap(0, 0, picture_);
    }

  private:
    QPixmap picture_;
};

QLabel* bannerLabel(QLabel* label) {
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

ClickLabel* blue(ClickLabel* label) {
    label->setStyleSheet(QStringLiteral("color: #0033cc;"));
    return label;
}

// Where the inside of the window lies on the screen now. The desktop is asked: the window
// manager's report of a move may still wait in Qt's queue when a hotkey hides the window.
QPoint screenPosition(QWidget& window) {
    if (platform::OwnWindows* desktop = ownWindows()) {
        if (const std::optional<platform::Point> p = desktop->origin(ownWindow(window))) {
            return QPoint(p->x, p->y);
        }
    }
    return window.geometry().topLeft();
}

}  // namespace

// The presenter's lines as the list box's rows. A row's text is made only when the box draws
// the row, so a list of 32,767 lines keeps no second copy of its text in the box. A row shows
// at most kShownLineChars characters of its line: a line of megabytes would otherwise be
// converted, measured and laid out whole at every click in the box.
class PositionListModel : public QAbstractListModel {
  public:
    PositionListModel(const PositionList& lines, QObject* parent)
        : QAbstractListModel(parent), lines_(lines) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const auto row = static_cast<std::size_t>(index.row());
        if (role != Qt::DisplayRole || !index.isValid() || row >= lines_.size()) {
            return {};
        }
        const std::string& line = lines_.line(row);
        const std::size_t shown = shownLength(line);
        QString text = qs(std::string_view(line).substr(0, shown));
        if (shown < line.size()) {
            text += qs(kCutMark);
        }
        return text;
    }

    // Brings the rows to the presenter's lines. Rows are removed or added at the end and the
    // others rewritten in place, so the box keeps its scroll position; nothing happens when no
    // line changed since the last time (a click or a new selection).
    void sync() {
        if (lines_.linesRevision() == revision_) {
            return;
        }
        revision_ = lines_.linesRevision();
        const int n = static_cast<int>(lines_.size());
        const int kept = std::min(n, rows_);
        if (n < rows_) {
            beginRemoveRows(QModelIndex(), n, rows_ - 1);
            rows_ = n;
            endRemoveRows();
        } else if (n > rows_) {
            beginInsertRows(QModelIndex(), rows_, n - 1);
            rows_ = n;
            endInsertRows();
        }
        if (kept > 0) {
            emit dataChanged(index(0), index(kept - 1), {Qt::DisplayRole});
        }
    }

  private:
    const PositionList& lines_;
    int rows_ = 0;
    std::uint64_t revision_ = 0;
};

// The position list box: passes its keys, double clicks and right clicks to the presenter.
class PositionListBox : public QListView {
  public:
    PositionListBox(Form1& form1, MainWindow& window, QWidget* parent)
        : QListView(parent), form1_(form1), window_(window) {}

    // Set while the box moves its current row on its own, not for the user.
    bool settingItself() const { return settingItself_; }

  protected:
    // Qt's item views make the first row current when they get the focus without one (the
    // window shown or activated, Tab). The current line is the one the user chose: F11 and the
    // menu's dialog act on it, so a box that merely got the focus keeps having none.
    void focusInEvent(QFocusEvent* event) override {
        const bool hadCurrent = currentIndex().isValid();
        settingItself_ = true;
        QListView::focusInEvent(event);
        if (!hadCurrent && currentIndex().isValid()) {
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        settingItself_ = false;
    }

    void keyPressEvent(QKeyEvent* event) override {
        const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
        if (event->key() == Qt::Key_Delete) {
            form1_.listKeyDown(vk::kDelete, ctrl);
            return;
        }
        if (event->key() == Qt::Key_A) {
            form1_.listKeyDown(vk::kA, ctrl);
            if (ctrl) {
                return;  // the presenter selects; the box must not do it a second time
            }
        }
        QListView::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat()) {
            if (event->key() == Qt::Key_Up) {
                form1_.listKeyUp(vk::kUp);
            } else if (event->key() == Qt::Key_Down) {
                form1_.listKeyUp(vk::kDown);
            }
        }
        QListView::keyReleaseEvent(event);
    }

    // The right button leaves the selection as it is, so the menu acts on what was selected.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            event->accept();
            return;
        }
        QListView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            event->accept();
            window_.popupListMenu();
            return;
        }
        QListView::mouseReleaseEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QListView::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton) {
            form1_.listDoubleClick();
        }
    }

  private:
    Form1& form1_;
    MainWindow& window_;
    bool settingItself_ = false;
};

MainWindow::MainWindow(Form1& form1, Form3& form3)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      form1_(form1),
      form3_(form3),
      above_(this),
      schemeMenu_(this),
      listMenu_(this),
      trayMenu_(this),
      tray_(this) {
    setObjectName(QStringLiteral("form1"));
    setWindowIcon(art::icon());
    QFont windowFont = font();
    windowFont.setPixelSize(kMainWindowPixelSize);
    setFont(windowFont);
    setFixedSize(kWidth, kHeight);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: the name is drawn in the picture; the file menu, the cursor position, help and
    // exit lie on it in white.
    auto* banner = new Banner(this);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(200, 0, 12, 2);
    bannerRow->setSpacing(14);
    auto* fileMenuLabel = new ClickLabel(qs(captions::kFileMenu), banner);  // Label31
    fileMenuLabel->setObjectName(QStringLiteral("label31"));
    fileMenuLabel->onClick = [this] { form1_.fileMenuClick(); };
    bannerRow->addWidget(bannerLabel(fileMenuLabel));
    auto* positionRow = new QHBoxLayout;
    positionRow->setSpacing(4);
    positionRow->addWidget(bannerLabel(new QLabel(qs(captions::kPositionCaption), banner)));
    positionLabel_ = bannerLabel(new QLabel(banner));
    positionLabel_->setObjectName(QStringLiteral("label26"));
    positionLabel_->setMinimumWidth(80);
    positionRow->addWidget(positionLabel_);
    bannerRow->addLayout(positionRow);
    bannerRow->addStretch(1);
    auto* helpLabel = new ClickLabel(qs(captions::kHelp), banner);  // Label23
    helpLabel->setObjectName(QStringLiteral("label23"));
    helpLabel->onClick = [this] { form1_.helpClick(); };
    bannerRow->addWidget(bannerLabel(helpLabel));
    auto* exitLabel = new ClickLabel(qs(captions::kExit), banner);  // Label22
    exitLabel->setObjectName(QStringLiteral("label22"));
    exitLabel->onClick = [this] { form1_.exitClick(); };
    bannerRow->addWidget(bannerLabel(exitLabel));
    root->addWidget(banner);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 4, 8, 0);
    body->setSpacing(10);
    root->addLayout(body, 1);

    // Left: the list with its header, the move arrows, the position test and the count.
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    body->addLayout(left, 1);
    const QFont columns = listFont();
    auto* header = new ColumnLabel(qs(captions::kListHeader), columns, this);
    header->setContentsMargins(4, 0, 0, 0);
    left->addWidget(header);
    list_ = new PositionListBox(form1_, *this, this);
    list_->setObjectName(QStringLiteral("list1"));
    list_->setFont(columns);
    list_->setItemDelegate(new ColumnDelegate(columns, list_));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setToolTip(qs(captions::kListTip));
    list_->setUniformItemSizes(true);
    model_ = new PositionListModel(form1_.list(), list_);
    list_->setModel(model_);
    left->addWidget(list_, 1);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { reportSelection(); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { reportSelection(); });

    auto* under = new QHBoxLayout;
    under->setSpacing(6);
    auto* up = new ClickLabel(QString(), this);
    up->setObjectName(QStringLiteral("cpmoveup"));
    up->setPixmap(art::arrowUp());
    up->setToolTip(qs(captions::kMoveUpTip));
    up->onClick = [this] { form1_.cpmoveup(); };
    under->addWidget(up);
    auto* down = new ClickLabel(QString(), this);
    down->setObjectName(QStringLiteral("cpmoveDown"));
    down->setPixmap(art::arrowDown());
    down->setToolTip(qs(captions::kMoveDownTip));
    down->onClick = [this] { form1_.cpmoveDown(); };
    under->addWidget(down);
    under->addSpacing(10);
    under->addWidget(new QLabel(qs(captions::kTestCaption), this));
    labelTp_ = blue(new ClickLabel(QString(), this));
    labelTp_->setObjectName(QStringLiteral("labelTp"));
    labelTp_->onClick = [this] { form1_.testModeClick(); };
    under->addWidget(labelTp_);
    under->addStretch(1);
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("label4"));
    under->addWidget(countLabel_);
    left->addLayout(under);

    // Right: the options.
    auto* rightColumn = new QWidget(this);
    rightColumn->setFixedWidth(kRightColumnWidth);
    auto* right = new QVBoxLayout(rightColumn);
    right->setSpacing(4);
    right->setContentsMargins(0, 16, 0, 0);
    body->addWidget(rightColumn);
    returnCursorBox_ = new QCheckBox(qs(captions::kReturnCursor), this);
    returnCursorBox_->setObjectName(QStringLiteral("check1"));
    connect(returnCursorBox_, &QCheckBox::clicked, this,
            [this](bool on) { form1_.setReturnCursor(on); });
    right->addWidget(returnCursorBox_);
    clickSoundBox_ = new QCheckBox(qs(captions::kClickSound), this);
    clickSoundBox_->setObjectName(QStringLiteral("check4"));
    connect(clickSoundBox_, &QCheckBox::clicked, this,
            [this](bool on) { form1_.setClickSound(on); });
    right->addWidget(clickSoundBox_);
    keepOnTopBox_ = new QCheckBox(qs(captions::kKeepOnTop), this);
    keepOnTopBox_->setObjectName(QStringLiteral("check2"));
    connect(keepOnTopBox_, &QCheckBox::clicked, this, [this](bool on) { form1_.setKeepOnTop(on); });
    right->addWidget(keepOnTopBox_);
    right->addSpacing(10);
    right->addWidget(new QLabel(qs(captions::kDefaultClickCaption), this));
    auto* defaults = new QHBoxLayout;
    defaults->setContentsMargins(18, 0, 0, 0);
    defaults->setSpacing(10);
    labelCm_ = blue(new ClickLabel(QString(), this));
    labelCm_->setObjectName(QStringLiteral("labelCm"));
    labelCm_->onClick = [this] { form1_.labelCmClick(); };
    defaults->addWidget(labelCm_);
    labelLrclick_ = blue(new ClickLabel(QString(), this));
    labelLrclick_->setObjectName(QStringLiteral("labelLrclick"));
    labelLrclick_->onClick = [this] { form1_.labelLrClick(); };
    defaults->addWidget(labelLrclick_);
    defaults->addStretch(1);
    right->addLayout(defaults);
    right->addStretch(1);
    // The show key; after a click the keys that were typed.
    sentKeysLabel_ = new QLabel(this);
    sentKeysLabel_->setObjectName(QStringLiteral("label28"));
    sentKeysLabel_->setTextFormat(Qt::PlainText);
    sentKeysLabel_->setMaximumWidth(kRightColumnWidth);
    right->addWidget(sentKeysLabel_);

    // Bottom: the capture keys (a link to the product page) and the hide keys.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 2, 8, 5);
    auto* captureKeysLink = new ClickLabel(qs(captions::kCaptureKeys), this);  // Label3
    captureKeysLink->setObjectName(QStringLiteral("label3"));
    captureKeysLink->onClick = [this] { form1_.productPageClick(); };
    bottom->addWidget(captureKeysLink);
    bottom->addStretch(1);
    auto* hideKeysLink = blue(new ClickLabel(qs(captions::kHideKeys), this));  // Label14
    hideKeysLink->setObjectName(QStringLiteral("label14"));
    hideKeysLink->onClick = [this] { form1_.hideToTrayClick(); };
    bottom->addWidget(hideKeysLink);
    root->addLayout(bottom);

    // The capture command "捕捉(&Z)" has no visible button: Alt+Z in this window reaches it.
    auto* capture = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Z), this);
    capture->setObjectName(QStringLiteral("capture"));
    connect(capture, &QShortcut::activated, this, [this] { form1_.captureCommand(); });

    buildMenus();
    showLabelsAsText(*this);
    tray_.setIcon(art::icon());
    trayCheck = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    trayWatch_.setInterval(kTrayWatchMs);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        if (!trayAvailable()) {
            form1_.trayLost();
        }
    });
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // What brings the window back: a double click in an X11 tray that Qt draws
                // the icon in itself, the tray's activation (a left click) in a
                // StatusNotifier one.
                if (reason == QSystemTrayIcon::DoubleClick ||
                    (reason == QSystemTrayIcon::Trigger && iconIsStatusNotifierItem())) {
                    form1_.trayNotify(TrayGesture::DoubleClick);
                } else if (reason == QSystemTrayIcon::Context) {
                    form1_.trayNotify(TrayGesture::RightButtonUp);
                }
            });

    // Not QCoreApplication::quit(): in Qt 6 that first asks every visible window to close, and
    // this window's close is the presenter's to decide, so the quit would be refused. exit()
    // ends the event loop, nested ones included, once the shutdown has run.
    onQuit = [] { QCoreApplication::exit(0); };
    refresh();
    listChanged();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    schemeMenu_.setObjectName(QStringLiteral("schemeMenu"));
    for (const SchemeMenuEntry& e : kSchemeMenu) {
        const SchemeMenuItem item = e.item;
        schemeMenu_.addAction(qs(e.caption), this, [this, item] { form3_.menuCommand(item); });
    }
    listMenu_.setObjectName(QStringLiteral("listMenu"));
    for (const ListMenuEntry& e : kListMenu) {
        if (*e.caption == '\0') {
            listMenu_.addSeparator();
            continue;
        }
        const ListMenuItem item = e.item;
        listMenu_.addAction(qs(e.caption), this, [this, item] { form1_.listMenuCommand(item); });
    }
    trayMenu_.setObjectName(QStringLiteral("trayMenu"));
    trayMenu_.addAction(qs(kTrayMenuShow), this, [this] { form1_.trayMenuShow(); });
    trayMenu_.addSeparator();
    trayMenu_.addAction(qs(kTrayMenuQuit), this, [this] { form1_.trayMenuQuit(); });
}

void MainWindow::show() {
    // Qt leaves a window's position to the window manager until the program sets it, and the
    // window manager places such a window anew each time it maps: back from the tray or a
    // dialog the window would come up somewhere else. It goes where it was.
    if (hiddenAt_ && !isVisible()) {
        if (QWindow* native = windowHandle()) {
            native->setPosition(*hiddenAt_);
        }
    }
    platform::OwnWindows* desktop = ownWindows();
    if (desktop && minimisedByDesktop_) {
        minimisedByDesktop_ = false;
        desktop->restore(ownWindow(*this));
        if (onSetAside) {
            onSetAside(false);
        }
    }
    // Asked again at every show: the title the desktop knows the window by may have changed.
    if (desktop && opacity_ < 1.0) {
        desktop->setOpacity(ownWindow(*this), opacity_);
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QWidget::show();
    raise();
    activateWindow();
}

void MainWindow::hide() {
    if (isVisible()) {
        hiddenAt_ = screenPosition(*this);
    }
    QWidget::hide();
}

void MainWindow::minimize() {
    if (hiddenAt_ && !isVisible()) {
        if (QWindow* native = windowHandle()) {
            native->setPosition(*hiddenAt_);
        }
    }
    if (platform::OwnWindows* desktop = ownWindows()) {
        if (desktop->minimise(ownWindow(*this))) {
            minimisedByDesktop_ = true;
            if (!isVisible()) {
                QWidget::show();
            }
            if (onSetAside) {
                onSetAside(true);
            }
            return;
        }
    }
    showMinimized();
}

void MainWindow::refresh() {
    setWindowTitle(qs(form1_.title()));
    positionLabel_->setText(qs(form1_.positionText()));
    countLabel_->setText(qs(form1_.countText()));
    sentKeysLabel_->setText(qs(form1_.sentKeysText()));
    labelTp_->setText(qs(form1_.testModeText()));
    labelCm_->setText(qs(form1_.labelCm()));
    labelLrclick_->setText(qs(form1_.labelLrclick()));
    const storage::ClickOptions& o = form1_.options();
    returnCursorBox_->setChecked(o.returnAfterClick);
    keepOnTopBox_->setChecked(o.windowOnTop);
    clickSoundBox_->setChecked(o.clickHintSound);
}

void MainWindow::listChanged() {
    drawingList_ = true;
    const PositionList& lines = form1_.list();
    const int n = static_cast<int>(lines.size());
    model_->sync();
    QItemSelection selection;
    for (int i = 0; i < n; ++i) {
        if (lines.isSelected(static_cast<std::size_t>(i))) {
            const QModelIndex index = list_->model()->index(i, 0);
            selection.select(index, index);
        }
    }
    QItemSelectionModel* model = list_->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    const QModelIndex current =
        lines.hasCurrent() ? list_->model()->index(lines.current(), 0) : QModelIndex();
    model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (current.isValid()) {
        list_->scrollTo(current);
    }
    drawingList_ = false;
}

void MainWindow::reportSelection() {
    if (drawingList_ || list_->settingItself()) {
        return;
    }
    std::vector<std::size_t> selected;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
        selected.push_back(static_cast<std::size_t>(index.row()));
    }
    std::sort(selected.begin(), selected.end());
    form1_.listSelectionChanged(selected, list_->currentIndex().row());
}

void MainWindow::setOpacity(int alpha) {
    opacity_ = std::clamp(alpha, 0, 255) / 255.0;
    setWindowOpacity(opacity_);
    if (platform::OwnWindows* desktop = ownWindows()) {
        desktop->setOpacity(ownWindow(*this), opacity_);
    }
}

void MainWindow::setTrayIcon(bool present, const std::string& tip) {
    tray_.setToolTip(qs(tip));
    tray_.setVisible(present);
    if (present) {
        trayWatch_.start();
    } else {
        trayWatch_.stop();
    }
}

bool MainWindow::trayAvailable() {
    return !trayCheck || trayCheck();
}

void MainWindow::popupListMenu() {
    listMenu_.popup(QCursor::pos());
}

void MainWindow::popupTrayMenu() {
    trayMenu_.popup(QCursor::pos());
}

void MainWindow::popupSchemeMenu() {
    schemeMenu_.popup(QCursor::pos());
}

void MainWindow::quit() {
    finished_ = true;
    trayWatch_.stop();
    tray_.hide();
    if (onQuit) {
        onQuit();
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Once the presenter has ended the program the window may close like any other, so that
    // nothing that closes every window on the way out is refused.
    if (finished_) {
        event->accept();
        return;
    }
    // The presenter decides: it may ask first, and it ends the program through quit().
    event->ignore();
    form1_.close();
}

}  // namespace tapvane::qtui
