#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// The form's two drop-down lists in one table: each label, what it asks of yt-dlp and how the
// queue's Target column names it. Labels are compared as exact text.

struct ContainerChoice {
    QString label;
    QString recode_to; // the container yt-dlp re-encodes into; empty: the original is kept
    QString summary;   // the container part of the target summary
};

struct ResolutionChoice {
    QString label;
    std::optional<int> max_height; // in pixels; none for the best available
    QString summary;               // the resolution part of the target summary
};

// In list order; the first of each is the form's initial choice.
const QList<ContainerChoice> &container_choices();
const QList<ResolutionChoice> &resolution_choices();

// The labels, in list order, as the drop-down lists show them.
QStringList container_labels();
QStringList resolution_labels();

// The choice with this label, or nothing for a label the lists do not have.
std::optional<ContainerChoice> container_choice(const QString &label);
std::optional<ResolutionChoice> resolution_choice(const QString &label);

} // namespace zelvo
