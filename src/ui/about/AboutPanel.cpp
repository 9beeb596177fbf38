#include "AboutPanel.h"

#include "AppIcon.h"

#include "analytics/Analytics.h"
#include "decoding/FFmpegBuild.h"
#include "platform/WindowActivation.h"
#include "support/Links.h"
#include "support/Localizer.h"

#include <QCursor>
#include <QDate>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace auralens::ui {

using namespace Qt::Literals::StringLiterals;

namespace {

struct Social {
    const char* image;
    const char* help;
    const char* path;
};

const Social socials[] = {
    {"reddit", L10N("Tonewright on Reddit"), "/reddit/"},
    {"twitter", L10N("Tonewright on Twitter"), "/twitter/"},
    {"facebook", L10N("Tonewright on Facebook"), "/facebook/"},
};

AboutEnvironment completed(AboutEnvironment environment) {
    if (environment.info.isEmpty())
        environment.info = {{u"CFBundleShortVersionString"_s, Links::version()},
                            {u"CFBundleVersion"_s, Links::buildNumber()}};
    if (!environment.localizer) environment.localizer = &Localizer::ui();
    if (!environment.webHost) environment.webHost = Links::host();
    if (!environment.openURL) environment.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!environment.track)
        environment.track = [](const QString& event) { Analytics::shared().track(event); };
    return environment;
}

QString text(const QVariantMap& info, const QString& key) {
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QLabel* centred(const QString& text, QWidget* parent, double scale = 1.0, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

AboutEnvironment& environmentSlot() {
    static AboutEnvironment environment;
    return environment;
}

QPointer<QWidget>& windowSlot() {
    static QPointer<QWidget> window;
    return window;
}

} // namespace

AboutView::AboutView(const AboutEnvironment& given, std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)) {
    const AboutEnvironment environment = completed(given);
    const Localizer& l = *environment.localizer;
    setFixedWidth(fixedWidth);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(28, 20, 28, 18);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon::icon().pixmap(QSize(72, 72), devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    const QString display = text(environment.info, u"CFBundleDisplayName"_s);
    auto* name = centred(display.isEmpty() ? u"Auralens"_s : display, this, 1.45);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    column->addSpacing(10);
    column->addWidget(name);

    column->addSpacing(6);
    column->addWidget(centred(
        l.text(L10N("Tags, technical details and playback for any audio file, right from the file manager.")),
        this, 1.0, true));

    column->addSpacing(14);
    column->addWidget(
        centred(l.format(L10N("Version %@ (%@)"), {text(environment.info, u"CFBundleShortVersionString"_s),
                                                   text(environment.info, u"CFBundleVersion"_s)}),
                this));

    // Without a web host there is nowhere to go: the buttons and the link are left out.
    const bool linked = !environment.webHost->isEmpty();
    if (linked) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addStretch();
        for (const Social& social : socials) {
            auto* button = new QPushButton(this);
            button->setFlat(true);
            button->setIcon(AppIcon::badge(QString::fromUtf8(social.image)));
            button->setIconSize(QSize(28, 28));
            button->setFixedSize(36, 36);
            button->setToolTip(l.text(social.help));
            button->setAccessibleName(l.text(social.help));
            button->setAutoDefault(false);
            button->setCursor(Qt::PointingHandCursor);
            const QString image = QString::fromUtf8(social.image);
            const QString path = QString::fromUtf8(social.path);
            const auto open = environment.openURL;
            const auto track = environment.track;
            connect(button, &QPushButton::clicked, this, [open, track, image, path] {
                open(Links::url(path, u"app"_s));
                track(u"app_"_s + image);
            });
            row->addWidget(button);
            social_.append(button);
        }
        row->addStretch();
        column->addSpacing(18);
        column->addLayout(row);
    }

    // The year, and the maker's home page.
    const QString year = l.format(L10N("© %@ Tonewright"), {QString::number(QDate::currentDate().year())});
    QString line = year.toHtmlEscaped();
    if (linked) {
        const QUrl home = Links::url(u"/"_s, u"app"_s);
        line += u" · <a href=\""_s + home.toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s +
                environment.webHost->toHtmlEscaped() + u"</a>"_s;
    }
    auto* yearLine = centred(line, this, 0.9, true);
    yearLine->setTextFormat(Qt::RichText);
    yearLine->setObjectName(u"homeLine"_s);
    const auto open = environment.openURL;
    connect(yearLine, &QLabel::linkActivated, this, [open](const QString& link) { open(QUrl(link)); });
    column->addSpacing(12);
    column->addWidget(yearLine);

    // What we build on, and under which terms.
    const QString notes =
        l.format(L10N("Decoding by FFmpeg %@, licensed under %@."),
                 {FFmpegBuild::upstreamVersion(), FFmpegBuild::shortLicense()}) +
        u'\n' + l.text(L10N("Tags through TagLib, licensed under LGPL 2.1 or MPL 1.1.")) + u'\n' +
        l.format(L10N("Windows by Qt %@, licensed under LGPL 3."), {QString::fromUtf8(qVersion())});
    column->addSpacing(6);
    column->addWidget(centred(notes, this, 0.85, true));

    ok_ = new QPushButton(l.text(L10N("OK")), this);
    ok_->setFixedWidth(72);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { close_(); });
    column->addSpacing(18);
    column->addWidget(ok_, 0, Qt::AlignHCenter);
}

void AboutView::keyPressEvent(QKeyEvent* event) {
    // Escape cancels, Return presses the default button: both close.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace AboutPanel {

void setEnvironment(const AboutEnvironment& environment) {
    environmentSlot() = environment;
}

QWidget* window() {
    return windowSlot().data();
}

void show() {
    QPointer<QWidget>& window = windowSlot();
    if (!window) {
        const AboutEnvironment environment = completed(environmentSlot());
        window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
        window->setWindowTitle(environment.localizer->text(L10N("About")));
        window->setWindowIcon(AppIcon::icon());
        window->setObjectName(u"aboutWindow"_s);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        QWidget* target = window;
        auto* view = new AboutView(
            environment, [target] { target->close(); }, window);
        layout->addWidget(view);
        view->setFocus();
        window->adjustSize();
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    if (WindowActivation* activation = environmentSlot().activation) {
        activation->moveToCurrentDesktop(window->winId());
        activation->activateOwn(window->winId());
    } else {
        window->raise();
        window->activateWindow();
    }
}

} // namespace AboutPanel

} // namespace auralens::ui
