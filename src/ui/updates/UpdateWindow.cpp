#include "UpdateWindow.h"

#include "platform/Workspace.h"
#include "support/Localizer.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace auralens::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

QColor secondary(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.62f);
    return c;
}

QString colorName(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// Rich text of a plain text in which the first occurrence of each highlight is bold in the primary
// colour; everything else keeps the label's own (secondary) colour.
QString highlighted(const QString& text, const QStringList& highlights, const QPalette& palette) {
    struct Span {
        qsizetype at, length;
    };
    QList<Span> spans;
    for (const QString& h : highlights) {
        if (h.isEmpty()) continue;
        const qsizetype at = text.indexOf(h);
        bool overlaps = false;
        for (const auto& s : spans)
            overlaps |= at < s.at + s.length && s.at < at + h.size();
        if (at >= 0 && !overlaps) spans.append({at, h.size()});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at < b.at; });
    const QString primary = colorName(palette.color(QPalette::WindowText));
    QString html;
    qsizetype pos = 0;
    for (const auto& s : spans) {
        html += text.mid(pos, s.at - pos).toHtmlEscaped();
        html += u"<b style=\"color:"_s + primary + u"\">"_s + text.mid(s.at, s.length).toHtmlEscaped() +
                u"</b>"_s;
        pos = s.at + s.length;
    }
    return html + text.mid(pos).toHtmlEscaped();
}

QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

// The date of a release as an abbreviated date in the user's language ("Mar 5, 2025", "5. März 2025").
QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(u"dddd, "_s).remove(u"dddd "_s).replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format);
}

// The rounded field behind the release notes.
class NotesBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.14f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }
};

class Bullet : public QWidget {
public:
    explicit Bullet(QWidget* parent) : QWidget(parent) {
        setFixedSize(5, 5);
        setAccessibleName({});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.35f);
        painter.setBrush(c);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 5, 5));
    }
};

QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setMinimumHeight(32);
    b->setAutoDefault(false);
    return b;
}

// The application's icon at 64 points; until the shell sets one, a plain drawn stand-in (a sound
// wave on a rounded tile) rather than a tiny stock symbol.
QPixmap applicationIcon(qreal devicePixelRatio) {
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull()) return icon.pixmap(QSize(64, 64), devicePixelRatio);
    QPixmap pixmap(QSize(64, 64) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 4, 0, 60);
    tile.setColorAt(0, QColor(0x4a, 0x7b, 0xd8));
    tile.setColorAt(1, QColor(0x2b, 0x3f, 0x8f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 13, 13);
    painter.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    const qreal heights[] = {10, 22, 34, 18, 28, 12};
    for (int i = 0; i < 6; ++i) {
        const qreal x = 14.5 + i * 7;
        painter.drawLine(QPointF(x, 32 - heights[i] / 2), QPointF(x, 32 + heights[i] / 2));
    }
    return pixmap;
}

class UpdateDialog : public QDialog {
public:
    using QDialog::QDialog;
    UpdateView* view = nullptr;

protected:
    // Escape runs the action the current state binds to it (none while installing).
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            if (view) view->escape();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    // Closing is always allowed and never routed through reject(); it cancels the installer at once
    // (the window itself goes a moment later).
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (onClose) std::exchange(onClose, {})();
    }

public:
    std::function<void()> onClose;
};

} // namespace

ReleaseNotes::ReleaseNotes(const UpdateInfo::Release& release, const Localizer& l10n, QWidget* parent)
    : QWidget(parent) {
    QFont base = font();
    base.setPixelSize(13);
    setFont(base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* version = new QLabel(l10n.format(L10N("Version %@"), {release.version}), this);
    QFont semibold = base;
    semibold.setWeight(QFont::DemiBold);
    version->setFont(semibold);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    heading->addWidget(version, 0, Qt::AlignBaseline);
    if (release.date) {
        auto* date = new QLabel(abbreviatedDate(release.date->date(), l10n.locale()), this);
        setTextColor(date, secondary(palette()));
        date->setTextInteractionFlags(Qt::TextSelectableByMouse);
        heading->addWidget(date, 0, Qt::AlignBaseline);
    }
    heading->addStretch(1);
    column->addLayout(heading);
    column->addSpacing(1);

    for (const QString& line : release.lines()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bullet = new Bullet(this);
        auto* label = wrappingLabel(line, this);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (line.contains(u"CRITICAL"_s)) label->setFont(semibold);
        // The bullet sits on the middle of the first line.
        const int lineHeight = QFontMetrics(label->font()).height();
        auto* bulletBox = new QVBoxLayout;
        bulletBox->setContentsMargins(0, (lineHeight - 5) / 2 + 1, 0, 0);
        bulletBox->addWidget(bullet);
        bulletBox->addStretch(1);
        row->addLayout(bulletBox);
        row->addWidget(label, 1);
        column->addLayout(row);
    }
}

QString UpdateView::age(const QDate& released, const QDate& today, const Localizer& l10n) {
    int months = (today.year() - released.year()) * 12 + today.month() - released.month();
    if (today.day() < released.day()) --months;
    const qint64 days = released.daysTo(today);
    if (months >= 12) {
        const qint64 years = months / 12;
        return years == 1 ? l10n.text(L10N("1 year")) : l10n.format(L10N("%lld years"), {years});
    }
    if (months >= 1)
        return months == 1 ? l10n.text(L10N("1 month")) : l10n.format(L10N("%lld months"), {qint64(months)});
    return days == 1 ? l10n.text(L10N("1 day")) : l10n.format(L10N("%lld days"), {days});
}

UpdateView::UpdateView(const UpdateInfo& info, const QString& runningVersion, UpdateInstaller* installer,
                       Actions actions, const Localizer& localizer, QWidget* parent)
    : QWidget(parent), l10n_(localizer), installer_(installer), actions_(std::move(actions)) {
    setFixedWidth(520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 8, 24, 20);
    outer->setSpacing(18);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setPixmap(applicationIcon(devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    icon->setAccessibleName({});
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 8, 0, 0);
    const QColor second = secondary(palette());

    auto* title = wrappingLabel(l10n_.text(L10N("A new version of Auralens is available")), this);
    QFont titleFont = font();
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    setTextColor(title, second);
    column->addWidget(title);
    column->addSpacing(2);

    const QString latest = info.releases.isEmpty() ? QString() : info.releases.first().version;
    auto addHighlighted = [&](const QString& text, const QStringList& highlights) {
        auto* label = wrappingLabel(highlighted(text, highlights, palette()), this);
        label->setTextFormat(Qt::RichText);
        setTextColor(label, second);
        column->addWidget(label);
    };
    addHighlighted(l10n_.format(L10N("Auralens %@ is available. You have %@."), {latest, runningVersion}),
                   {latest, runningVersion});
    if (const auto released = info.date(runningVersion);
        released && released->secsTo(QDateTime::currentDateTime()) > 1209600) {
        const QString ageText = age(released->date(), QDate::currentDate(), l10n_);
        addHighlighted(l10n_.format(L10N("Your version was released more than %@ ago."), {ageText}),
                       {ageText});
    }
    const auto newer = info.releasesAfter(runningVersion);
    if (newer.size() >= 2) {
        const QString count = l10n_.locale().toString(qint64(newer.size()));
        addHighlighted(
            l10n_.format(L10N("Since then, %lld versions have been released."), {qint64(newer.size())}),
            {count});
    }
    header->addLayout(column, 1);
    outer->addLayout(header);

    // Release notes.
    auto* background = new NotesBackground(this);
    background->setFixedHeight(230);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(background);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* notes = new QWidget;
    notes->setAutoFillBackground(false);
    auto* notesColumn = new QVBoxLayout(notes);
    notesColumn->setContentsMargins(14, 14, 14, 14);
    notesColumn->setSpacing(16);
    for (const auto& release : newer)
        notesColumn->addWidget(new ReleaseNotes(release, l10n_, notes));
    notesColumn->addStretch(1);
    scroll->setWidget(notes);
    // setWidget() makes the content paint its own background, which would hide the rounded field.
    notes->setAutoFillBackground(false);
    backgroundLayout->addWidget(scroll);
    outer->addWidget(background);
    QTimer::singleShot(0, scroll, [scroll] { scroll->verticalScrollBar()->setValue(0); });

    // Actions, one page per state.
    stack_ = new QStackedWidget(this);
    stack_->setMinimumHeight(32);

    auto* idle = new QWidget(stack_);
    auto* idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    auto* skip = button(l10n_.text(L10N("Skip This Version")), idle);
    auto* later = button(l10n_.text(L10N("Remind Me Later")), idle);
    install_ = button(l10n_.text(L10N("Install Update")), idle);
    idleRow->addWidget(skip);
    idleRow->addStretch(1);
    idleRow->addWidget(later);
    idleRow->addWidget(install_);
    connect(skip, &QPushButton::clicked, this, [this] { actions_.skip(); });
    connect(later, &QPushButton::clicked, this, [this] { actions_.later(); });
    connect(install_, &QPushButton::clicked, this, [this] { installer_->start(); });

    auto* downloading = new QWidget(stack_);
    auto* downloadRow = new QHBoxLayout(downloading);
    downloadRow->setContentsMargins(0, 0, 0, 0);
    downloadRow->setSpacing(14);
    auto* progressColumn = new QVBoxLayout;
    progressColumn->setSpacing(4);
    progress_ = new QProgressBar(downloading);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);
    progressText_ = new QLabel(downloading);
    QFont callout = font();
    callout.setPixelSize(12);
    progressText_->setFont(callout);
    setTextColor(progressText_, second);
    progressColumn->addStretch(1);
    progressColumn->addWidget(progress_);
    progressColumn->addWidget(progressText_);
    progressColumn->addStretch(1);
    auto* cancel = button(l10n_.text(L10N("Cancel")), downloading);
    downloadRow->addLayout(progressColumn, 1);
    downloadRow->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { installer_->cancel(); });

    auto* installing = new QWidget(stack_);
    auto* installingRow = new QHBoxLayout(installing);
    installingRow->setContentsMargins(0, 0, 0, 0);
    installingRow->setSpacing(10);
    auto* busy = new QProgressBar(installing);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(64, 8);
    auto* installingText = new QLabel(l10n_.text(L10N("Installing…")), installing);
    setTextColor(installingText, second);
    installingRow->addWidget(busy);
    installingRow->addWidget(installingText);
    installingRow->addStretch(1);

    auto* failed = new QWidget(stack_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setContentsMargins(0, 0, 0, 0);
    failedColumn->setSpacing(12);
    auto* failureRow = new QHBoxLayout;
    failureRow->setSpacing(8);
    auto* warning = new QLabel(failed);
    warning->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(18, 18));
    warning->setAccessibleName({});
    failure_ = wrappingLabel({}, failed);
    failure_->setTextFormat(Qt::PlainText);
    failureRow->addWidget(warning, 0, Qt::AlignTop);
    failureRow->addWidget(failure_, 1);
    failedColumn->addLayout(failureRow);
    auto* failedButtons = new QHBoxLayout;
    auto* close = button(l10n_.text(L10N("Close")), failed);
    browser_ = button(l10n_.text(L10N("Download in Browser")), failed);
    failedButtons->addStretch(1);
    failedButtons->addWidget(close);
    failedButtons->addWidget(browser_);
    failedColumn->addLayout(failedButtons);
    connect(close, &QPushButton::clicked, this, [this] { actions_.later(); });
    connect(browser_, &QPushButton::clicked, this, [this] { actions_.browser(); });

    stack_->addWidget(idle);
    stack_->addWidget(downloading);
    stack_->addWidget(installing);
    stack_->addWidget(failed);
    outer->addWidget(stack_);

    connect(installer_, &UpdateInstaller::stateChanged, this, &UpdateView::showState);
    showState(installer_->state());
}

void UpdateView::showState(const UpdateInstaller::State& state) {
    using Kind = UpdateInstaller::State::Kind;
    switch (state.kind) {
    case Kind::idle:
        stack_->setCurrentIndex(0);
        install_->setDefault(true);
        break;
    case Kind::downloading:
        stack_->setCurrentIndex(1);
        if (state.total < 1) {
            progress_->setRange(0, 1);
            progress_->setValue(0);
            progressText_->setText(l10n_.text(L10N("Downloading…")));
        } else {
            // Permille keeps the bar within int for any size.
            progress_->setRange(0, 1000);
            progress_->setValue(int(std::clamp<qint64>(state.received * 1000 / state.total, 0, 1000)));
            const QLocale& locale = l10n_.locale();
            progressText_->setText(
                l10n_.format(L10N("Downloading… %@ of %@"),
                             {locale.formattedDataSize(state.received, 1, QLocale::DataSizeSIFormat),
                              locale.formattedDataSize(state.total, 1, QLocale::DataSizeSIFormat)}));
        }
        break;
    case Kind::installing:
        stack_->setCurrentIndex(2);
        break;
    case Kind::failed:
        stack_->setCurrentIndex(3);
        failure_->setText(l10n_.format(L10N("Couldn't install the update. %@"), {state.message}));
        browser_->setDefault(true);
        break;
    }
}

void UpdateView::escape() {
    using Kind = UpdateInstaller::State::Kind;
    switch (installer_->state().kind) {
    case Kind::idle:
    case Kind::failed:
        actions_.later();
        break;
    case Kind::downloading:
        installer_->cancel();
        break;
    case Kind::installing:
        break;
    }
}

UpdateWindow::UpdateWindow(Workspace& workspace, EnvironmentFactory environment, const Localizer& localizer,
                           QObject* parent)
    : QObject(parent), workspace_(workspace), l10n_(localizer), environment_(std::move(environment)) {}

UpdateView* UpdateWindow::currentView() const {
    return current_ ? current_->findChild<UpdateView*>() : nullptr;
}

UpdateWindow::~UpdateWindow() {
    delete current_.data();
}

UpdateInstaller* UpdateWindow::currentInstaller() const {
    return current_ ? current_->findChild<UpdateInstaller*>() : nullptr;
}

void UpdateWindow::show(const UpdateInfo& info, std::function<void()> skip) {
    // At most one window: the old one goes, and with it its installer (which cancels).
    if (current_) current_->close();

    auto* dialog = new UpdateDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(l10n_.text(L10N("Software Update")));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* installer = new UpdateInstaller(info, environment_(), dialog);
    const QPointer<UpdateDialog> window(dialog);
    const std::optional<QUrl> download = info.downloadURL;
    UpdateView::Actions actions;
    actions.skip = [window, skip] {
        if (skip) skip();
        if (window) window->close();
    };
    actions.later = [window] {
        if (window) window->close();
    };
    actions.browser = [this, window, download] {
        if (download) workspace_.open(*download);
        if (window) window->close();
    };
    auto* view = new UpdateView(info, installer->runningVersion(), installer, actions, l10n_, dialog);
    dialog->view = view;
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view);
    dialog->onClose = [this, dialog, installer] {
        installer->cancel();
        if (current_.data() == dialog) current_ = nullptr;
    };
    current_ = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace auralens::ui
