#include "ui/panel/InfoView.h"

#include "inspection/Format.h"
#include "inspection/TagText.h"
#include "panel/FileInfoModel.h"
#include "platform/Workspace.h"
#include "support/Localizer.h"
#include "tagging/FileName.h"
#include "tagging/GenreSuggestions.h"
#include "ui/common/Hud.h"
#include "ui/common/Icons.h"
#include "ui/common/Text.h"
#include "ui/panel/CoverView.h"
#include "ui/panel/EditableTagRow.h"
#include "ui/panel/PlayerBar.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace auralens::ui {

namespace {

constexpr int valueLines = 3;
constexpr int columnSpacing = 12;
constexpr int rowSpacing = 5;

QString colored(const QColor& color) {
    return QStringLiteral("color: %1;").arg(color.name());
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setStyleSheet(colored(color));
    return label;
}

QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}
QString baseNameOf(const QString& path) {
    const QFileInfo info(path);
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

// Natural width of a row label in the panel's label font.
int naturalWidth(const QString& label) {
    return QFontMetrics(Hud::font(12)).horizontalAdvance(singleLine(label));
}

// A section: the title in capitals over a grid of labels and values.
struct Section {
    QWidget* widget;
    QVBoxLayout* column;
    QGridLayout* grid;
    int labelWidth;
    int valueWidth;

    Section(const QString& title, int labelWidth, QWidget* parent)
        : widget(new QWidget(parent)), column(new QVBoxLayout(widget)), grid(new QGridLayout),
          labelWidth(labelWidth),
          valueWidth(InfoView::width - 2 * InfoView::margin - labelWidth - columnSpacing) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(textLabel(Localizer::ui().locale().toUpper(title), Hud::font(10, QFont::DemiBold),
                                    Hud::tertiaryText(), widget));
        grid->setHorizontalSpacing(columnSpacing);
        grid->setVerticalSpacing(rowSpacing);
        grid->setColumnMinimumWidth(0, labelWidth);
        grid->setColumnStretch(1, 1);
        column->addLayout(grid);
    }

    QWidget* rowLabel(const QString& label, int topPadding = 0) const {
        auto* l = new ElidedLabel(label, Qt::ElideMiddle, widget);
        l->setStyleSheet(colored(Hud::secondaryText()));
        l->setFixedWidth(labelWidth);
        l->setContentsMargins(0, topPadding, 0, 0);
        return l;
    }

    void addInfoRow(const QString& label, const QString& value) const {
        const int row = grid->rowCount();
        grid->addWidget(rowLabel(label), row, 0, Qt::AlignTop | Qt::AlignLeft);
        auto* v = selectable(textLabel(elideLines(value, Hud::font(12), valueWidth, valueLines),
                                       Hud::font(12), Hud::primaryText(), widget));
        v->setWordWrap(true);
        v->setFixedWidth(valueWidth);
        grid->addWidget(v, row, 1, Qt::AlignTop);
    }

    void addEditableRow(const QString& label, EditableTagRow* editable) const {
        const int row = grid->rowCount();
        grid->addWidget(rowLabel(label, 1), row, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(editable, row, 1, Qt::AlignTop);
    }
};

QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("linkButton"));
    button->setFont(Hud::font(12));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The lyrics preview: the first three lines that are neither empty nor a time stamp or section mark.
QString lyricsPreview(const QString& text) {
    QStringList kept;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'[')) continue;
        kept.append(line);
        if (kept.size() == 3) break;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace

InfoView::InfoView(FileInfoModel& model, GenreSuggestions& genres, Workspace* workspace, QWidget* parent)
    : QWidget(parent), model_(&model), genres_(genres), workspace_(workspace) {
    setFixedWidth(width);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    playerBar_ = new PlayerBar(model.player(), this);
    playerBar_->hide();
    rebuildTimer_.setSingleShot(true);
    rebuildTimer_.setInterval(0);
    connect(&rebuildTimer_, &QTimer::timeout, this, &InfoView::rebuild);
    for (auto signal : {&FileInfoModel::urlChanged, &FileInfoModel::infoChanged, &FileInfoModel::errorChanged,
                        &FileInfoModel::fileSizeChanged, &FileInfoModel::isAudioChanged,
                        &FileInfoModel::lyricsExpandedChanged, &FileInfoModel::showAllTagsChanged,
                        &FileInfoModel::canEditTagsChanged, &FileInfoModel::editingTagChanged,
                        &FileInfoModel::savedTagChanged, &FileInfoModel::savingTagChanged,
                        &FileInfoModel::loudnessChanged, &FileInfoModel::measuringLoudnessChanged})
        connect(&model, signal, this, &InfoView::scheduleRebuild);
    rebuild();
}

void InfoView::scheduleRebuild() {
    if (!rebuildTimer_.isActive()) rebuildTimer_.start();
}

QSize InfoView::sizeHint() const {
    if (!content_) return {width, 0};
    // Wrapped texts know their height only for a width.
    return {width,
            content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height()};
}

QString InfoView::coverFileName() const {
    if (!model_ || !model_->url()) return QStringLiteral("cover");
    QStringList parts;
    if (model_->info()) {
        const AudioInfo& info = *model_->info();
        if (auto artist = info.tag(QStringLiteral("album_artist"))
                              .value_or(info.tag(QStringLiteral("artist")).value_or(QString()));
            !artist.isEmpty())
            parts.append(artist);
        if (auto album = info.tag(QStringLiteral("album")); album && !album->isEmpty()) parts.append(*album);
    }
    if (parts.isEmpty()) return baseNameOf(*model_->url());
    return parts.join(QStringLiteral(" - "));
}

CoverView* InfoView::coverView() const {
    return coverView_.data();
}

EditableTagRow* InfoView::row(const QString& key) const {
    if (!content_) return nullptr;
    for (EditableTagRow* r : content_->findChildren<EditableTagRow*>())
        if (r->key() == key) return r;
    return nullptr;
}

QPushButton* InfoView::button(const QString& text) const {
    if (!content_) return nullptr;
    for (QPushButton* b : content_->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

int InfoView::measureLabelWidth() const {
    int widest = 0;
    const FileInfoModel& m = *model_;
    if (m.isAudio() && m.info()) {
        for (const InfoReport::Row& row : m.audioRows(*m.info(), Localizer::ui(), false))
            widest = std::max(widest, naturalWidth(row.label));
        if (m.showAllTags()) {
            for (const AudioInfo::Tag& tag : m.info()->rawTags)
                widest = std::max(widest, naturalWidth(tag.key));
        } else {
            for (const Format::TagRow& tag : Format::orderedTags(m.info()->tags, Localizer::ui()))
                widest = std::max(widest, naturalWidth(tag.label));
        }
        widest =
            std::max(widest, naturalWidth(Localizer::ui().text(L10N("Name", "Info row: the file name"))));
    }
    return std::clamp(int(std::ceil(widest)), minimumLabelWidth, maximumLabelWidth);
}

void InfoView::rebuild() {
    rebuildTimer_.stop();
    if (!model_) return;
    FileInfoModel& m = *model_;

    // The old content goes: its edit field must not commit when the new one takes the focus.
    if (content_) {
        for (TagEditField* field : content_->findChildren<TagEditField*>())
            field->retired = true;
        playerBar_->setParent(this);
        playerBar_->hide();
        content_->hide();
        content_->deleteLater();
    }
    labelWidth_ = measureLabelWidth();
    content_ = new QWidget(this);
    content_->setFixedWidth(width);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(16);

    if (m.isAudio()) {
        column->addWidget(buildHeader(content_));
        buildBody(column, content_);
    } else {
        coverView_ = nullptr;
        column->addWidget(buildNotAudioHeader(content_));
    }

    // Footer: the full path, cut at the start when it is too long.
    auto* path = new ElidedLabel(m.url().value_or(QString()), Qt::ElideLeft, content_);
    path->setFont(Hud::font(11));
    path->setStyleSheet(colored(Hud::secondaryText()));
    path->setFixedWidth(width - 2 * margin);
    path->setObjectName(QStringLiteral("pathFooter"));
    column->addWidget(path);
    column->addStretch();

    outer_->addWidget(content_);
    content_->show();
    updateGeometry();
    adjustSize();
    Q_EMIT rebuilt();
}

QWidget* InfoView::buildHeader(QWidget* parent) {
    FileInfoModel& m = *model_;
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);

    const QString coverName = coverFileName();
    const bool canAdd = m.canEditTags() && m.info().has_value();
    QPointer<FileInfoModel> model = model_;
    std::function<void()> add;
    std::function<FileInfoModel::CoverDropHandler()> drop;
    if (canAdd) {
        add = [model, coverName] {
            if (model) model->requestChooseCover(coverName);
        };
        drop = [model, coverName] {
            if (!model) return FileInfoModel::CoverDropHandler([](const std::optional<EmbeddableImage>&) {});
            return model->requestDropCover(coverName);
        };
    }
    coverView_ = new CoverView(
        m.info() ? m.info()->cover : std::nullopt, coverName,
        [model](const CoverArt& cover, const QString& name) {
            if (model) model->requestLargeCover(cover, name);
        },
        std::move(add), std::move(drop), header);
    row->addWidget(coverView_, 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addStretch();
    const int titleWidth = width - 2 * margin - CoverView::side - 16;
    const std::optional<AudioInfo>& info = m.info();
    const QString title = (info ? info->tag(QStringLiteral("title")) : std::nullopt)
                              .value_or(m.url() ? fileNameOf(*m.url()) : QString());
    auto* titleLabel =
        selectable(textLabel(elideLines(singleLine(title), Hud::font(17, QFont::DemiBold), titleWidth, 2),
                             Hud::font(17, QFont::DemiBold), Hud::primaryText(), header));
    titleLabel->setWordWrap(true);
    titleLabel->setFixedWidth(titleWidth);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titles->addWidget(titleLabel);
    if (info) {
        const std::optional<QString> artist = info->tag(QStringLiteral("artist"))
                                                  ? info->tag(QStringLiteral("artist"))
                                                  : info->tag(QStringLiteral("album_artist"));
        if (artist) {
            auto* label = new ElidedLabel(*artist, Qt::ElideRight, header);
            label->setFont(Hud::font(13, QFont::DemiBold));
            label->setStyleSheet(colored(Hud::secondaryText()));
            label->setFixedWidth(titleWidth);
            titles->addWidget(label);
        }
        if (auto album = info->tag(QStringLiteral("album"))) {
            QString text = *album;
            if (auto date = info->tag(QStringLiteral("date"))) text += QStringLiteral(" · ") + date->left(4);
            auto* label = new ElidedLabel(text, Qt::ElideRight, header);
            label->setStyleSheet(colored(Hud::secondaryText()));
            label->setFixedWidth(titleWidth);
            titles->addWidget(label);
        }
    }
    titles->addStretch();
    row->addLayout(titles, 1);
    column->addLayout(row);
    playerBar_->setParent(header);
    column->addWidget(playerBar_);
    playerBar_->show();
    return header;
}

QWidget* InfoView::buildNotAudioHeader(QWidget* parent) {
    FileInfoModel& m = *model_;
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (m.url()) {
        QIcon icon;
        if (workspace_)
            for (const QString& name : workspace_->fileIconNames(*m.url()))
                if (QIcon::hasThemeIcon(name)) {
                    icon = QIcon::fromTheme(name);
                    break;
                }
        auto* iconLabel = new QLabel(header);
        iconLabel->setFixedSize(64, 64);
        iconLabel->setPixmap(icon.isNull() ? Icons::pixmap(QStringLiteral("doc"), 64, Hud::secondaryText(),
                                                           devicePixelRatioF())
                                           : icon.pixmap(QSize(64, 64), devicePixelRatioF()));
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    const int titleWidth = width - 2 * margin - 76;
    const QFont nameFont = Hud::font(15, QFont::DemiBold);
    auto* name = selectable(
        textLabel(elideLines(singleLine(m.url() ? fileNameOf(*m.url()) : QString()), nameFont, titleWidth, 2),
                  nameFont, Hud::primaryText(), header));
    name->setWordWrap(true);
    name->setFixedWidth(titleWidth);
    name->setObjectName(QStringLiteral("titleLabel"));
    titles->addWidget(name);
    titles->addWidget(textLabel(Localizer::ui().text(L10N("Not an audio file")), Hud::font(12),
                                Hud::secondaryText(), header));
    row->addLayout(titles, 1);
    return header;
}

void InfoView::buildBody(QVBoxLayout* column, QWidget* parent) {
    FileInfoModel& m = *model_;
    const Localizer& l = Localizer::ui();
    if (!m.info()) {
        if (m.error()) {
            auto* error = textLabel(*m.error(), Hud::font(12), Hud::secondaryText(), parent);
            error->setWordWrap(true);
            error->setObjectName(QStringLiteral("errorLabel"));
            column->addWidget(error);
        }
        return;
    }
    const AudioInfo& info = *m.info();
    const int indent = 12 + labelWidth_;

    // Audio
    Section audio(l.text(L10N("Audio", "Section header in the info panel: technical details")), labelWidth_,
                  parent);
    for (const InfoReport::Row& row : m.audioRows(info, l, false))
        audio.addInfoRow(row.label, row.value);
    column->addWidget(audio.widget);

    // Tags
    auto valueOf = [&m](const QString& key, const QString& value) {
        if (m.savedTag() && m.savedTag()->key == key) return m.savedTag()->value;
        return value;
    };
    if (!info.rawTags.isEmpty()) {
        Section tags(l.text(L10N("Tags", "Section header in the info panel: metadata tags")), labelWidth_,
                     parent);
        if (m.showAllTags()) {
            auto* area = new QScrollArea(tags.widget);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            area->setFrameShape(QFrame::NoFrame);
            auto* inner = new QWidget;
            auto* grid = new QGridLayout(inner);
            grid->setContentsMargins(0, 2, 4, 2);
            grid->setHorizontalSpacing(columnSpacing);
            grid->setVerticalSpacing(rowSpacing);
            const int valueWidth = tags.valueWidth - 14;
            int estimate = 0;
            QSet<QString> seen;
            const bool folderWritable = m.canRename();
            for (const AudioInfo::Tag& tag : info.rawTags) {
                const QStringList lines = tag.value.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                estimate += 16 * std::clamp(int(lines.size() + tag.value.size() / 48), 1, 3) + 5;
                const QString canonical = TagText::canonicalKey(tag.key);
                const bool editable =
                    !seen.contains(canonical) &&
                    ((canonical == FileInfoModel::fileNameKey && m.url() && folderWritable) ||
                     (m.canEditTags() && FileInfoModel::propertyKey(canonical).has_value()));
                seen.insert(canonical);
                const int row = grid->rowCount();
                auto* label = new ElidedLabel(tag.key, Qt::ElideMiddle, inner);
                label->setStyleSheet(colored(Hud::secondaryText()));
                label->setFixedWidth(labelWidth_);
                grid->addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeft);
                if (editable) {
                    grid->addWidget(new EditableTagRow(canonical, tag.key, valueOf(canonical, tag.value),
                                                       std::nullopt, m, genres_, QString(), {}, valueWidth,
                                                       inner),
                                    row, 1, Qt::AlignTop);
                } else {
                    auto* v =
                        selectable(textLabel(elideLines(tag.value, Hud::font(12), valueWidth, valueLines),
                                             Hud::font(12), Hud::primaryText(), inner));
                    v->setWordWrap(true);
                    v->setFixedWidth(valueWidth);
                    grid->addWidget(v, row, 1, Qt::AlignTop);
                }
            }
            area->setWidget(inner);
            area->setWidgetResizable(true);
            area->setFixedHeight(std::min(estimate + 4, 360));
            tags.grid->addWidget(area, tags.grid->rowCount(), 0, 1, 2);
        } else {
            for (const Format::TagRow& tag : Format::orderedTags(info.tags, l)) {
                if (m.canEdit(tag.key))
                    tags.addEditableRow(tag.label,
                                        new EditableTagRow(tag.key, tag.label, valueOf(tag.key, tag.value),
                                                           std::nullopt, m, genres_, QString(), {},
                                                           tags.valueWidth, tags.widget));
                else
                    tags.addInfoRow(tag.label, tag.value);
            }
        }
        auto* toggle = linkButton(m.showAllTags()
                                      ? l.text(L10N("Show Less"))
                                      : l.format(L10N("Show All Tags (%lld)"), {qint64(info.rawTags.size())}),
                                  parent);
        QPointer<FileInfoModel> model = model_;
        connect(toggle, &QPushButton::clicked, this, [model] {
            if (model) model->setShowAllTags(!model->showAllTags());
        });
        // Close under the section's rows, not a whole part's distance away.
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(indent, 0, 0, 0);
        holder->addWidget(toggle);
        holder->addStretch();
        tags.column->addLayout(holder);
        column->addWidget(tags.widget);
    }

    // Lyrics
    if (auto lyrics = info.tag(QStringLiteral("lyrics"))) {
        auto* section = new QWidget(parent);
        auto* lyricsColumn = new QVBoxLayout(section);
        lyricsColumn->setContentsMargins(0, 0, 0, 0);
        lyricsColumn->setSpacing(6);
        lyricsColumn->addWidget(textLabel(l.locale().toUpper(l.text(L10N("Lyrics"))),
                                          Hud::font(10, QFont::DemiBold), Hud::tertiaryText(), section));
        const int textWidth = width - 2 * margin - indent;
        if (!m.lyricsExpanded()) {
            const QString preview = lyricsPreview(*lyrics);
            auto* text = selectable(
                textLabel(elideLines(preview.isEmpty() ? *lyrics : preview, Hud::font(12), textWidth, 3),
                          Hud::font(12), Hud::primaryText(), section));
            text->setWordWrap(true);
            text->setFixedWidth(textWidth);
            text->setContentsMargins(indent, 0, 0, 0);
            text->setFixedWidth(textWidth + indent);
            lyricsColumn->addWidget(text);
        } else {
            auto* area = new QScrollArea(section);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            area->setFrameShape(QFrame::NoFrame);
            auto* text = selectable(textLabel(*lyrics, Hud::font(12), Hud::primaryText(), nullptr));
            text->setWordWrap(true);
            area->setWidget(text);
            area->setWidgetResizable(true);
            const qsizetype lines = lyrics->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
            area->setFixedHeight(int(std::min<qint64>((lines + 1) * 16, 320)));
            auto* holder = new QHBoxLayout;
            holder->setContentsMargins(indent, 0, 0, 0);
            holder->addWidget(area);
            lyricsColumn->addLayout(holder);
        }
        auto* toggle = linkButton(m.lyricsExpanded() ? l.text(L10N("Hide", "Collapse the full lyrics"))
                                                     : l.text(L10N("Show All", "Expand the full lyrics")),
                                  section);
        QPointer<FileInfoModel> model = model_;
        connect(toggle, &QPushButton::clicked, this, [model] {
            if (model) model->setLyricsExpanded(!model->lyricsExpanded());
        });
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(indent, 0, 0, 0);
        holder->addWidget(toggle);
        holder->addStretch();
        lyricsColumn->addLayout(holder);
        column->addWidget(section);
    }

    // File
    if (m.url()) {
        const QString file = *m.url();
        const QString extension = QFileInfo(file).suffix();
        const QString base = baseNameOf(file);
        auto* part = new QWidget(parent);
        auto* partColumn = new QVBoxLayout(part);
        partColumn->setContentsMargins(0, 0, 0, 0);
        partColumn->setSpacing(8);
        Section section(l.text(L10N("File", "Section header in the info panel: the file itself")),
                        labelWidth_, part);
        QList<EditableTagRow::MenuItem> menu;
        if (m.canRename()) {
            QPointer<FileInfoModel> model = model_;
            for (const FileName::Suggestion& suggestion : FileName::suggestions(info, base)) {
                const QString title =
                    extension.isEmpty() ? suggestion.name : suggestion.name + u'.' + extension;
                menu.append({title, [model, suggestion, file] {
                                 if (!model) return;
                                 FileName::setLastPattern(suggestion.pattern);
                                 model->rename(file, suggestion.name);
                             }});
            }
        }
        const QString nameLabel = l.text(L10N("Name", "Info row: the file name"));
        section.addEditableRow(nameLabel, new EditableTagRow(FileInfoModel::fileNameKey, nameLabel, base,
                                                             singleLine(fileNameOf(file)), m, genres_,
                                                             l.text(L10N("Rename from Tags")), menu,
                                                             section.valueWidth, section.widget));
        partColumn->addWidget(section.widget);
        if (auto parsed = m.tagsFromFileName()) {
            auto* fill = new QWidget(part);
            auto* fillRow = new QHBoxLayout(fill);
            fillRow->setContentsMargins(indent, 0, 0, 0);
            fillRow->setSpacing(8);
            fill->setToolTip(l.format(L10N("Artist: %@\nTitle: %@"), {parsed->artist, parsed->title}));
            auto* button = new QPushButton(l.text(L10N("Fill In Tags from Name")), fill);
            button->setObjectName(QStringLiteral("smallButton"));
            button->setFont(Hud::font(12));
            button->setFocusPolicy(Qt::NoFocus);
            QPointer<FileInfoModel> model = model_;
            connect(button, &QPushButton::clicked, this, [model] {
                if (model) model->fillTagsFromFileName();
            });
            fillRow->addWidget(button);
            auto* text = new ElidedLabel(l.format(L10N("%@ · %@"), {parsed->artist, parsed->title}),
                                         Qt::ElideRight, fill);
            text->setFont(Hud::font(12));
            text->setStyleSheet(colored(Hud::secondaryText()));
            fillRow->addWidget(text, 1);
            partColumn->addWidget(fill);
        }
        column->addWidget(part);
    }
}

void InfoView::mousePressEvent(QMouseEvent* event) {
    // A click on an empty spot ends an edit in progress.
    if (model_ && model_->editingTag()) {
        model_->commitTagEdit();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace auralens::ui
