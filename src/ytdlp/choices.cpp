/*
 * Holds the two fixed tables behind the form's drop-down lists and derives from them the label
 * lists and the lookup by label. Each table is a function-local static built once on first use and
 * returned by reference, so every caller sees the same rows in the same order, and a lookup by a
 * label not in a table yields nothing.
 */
#include "ytdlp/choices.h"

namespace zelvo {

const QList<ContainerChoice> &container_choices()
{
    // The empty recode_to in the first row is what recode_args reads as keeping the original
    // container.
    static const QList<ContainerChoice> choices = {
        {QStringLiteral("No recode (original)"), {}, QStringLiteral("Original container")},
        {QStringLiteral("MP4 (recode)"), QStringLiteral("mp4"), QStringLiteral("mp4")},
        {QStringLiteral("MKV (recode)"), QStringLiteral("mkv"), QStringLiteral("mkv")},
    };
    return choices;
}

const QList<ResolutionChoice> &resolution_choices()
{
    // The std::nullopt in the first row makes format_selector_args use the selector without a
    // height limit.
    static const QList<ResolutionChoice> choices = {
        {QStringLiteral("Best available"), std::nullopt, QStringLiteral("best resolution")},
        {QStringLiteral("480p"), 480, QStringLiteral("480p")},
        {QStringLiteral("720p"), 720, QStringLiteral("720p")},
        {QStringLiteral("1080p"), 1080, QStringLiteral("1080p")},
    };
    return choices;
}

QStringList container_labels()
{
    QStringList labels;
    for (const ContainerChoice &choice : container_choices())
        labels.append(choice.label);
    return labels;
}

QStringList resolution_labels()
{
    QStringList labels;
    for (const ResolutionChoice &choice : resolution_choices())
        labels.append(choice.label);
    return labels;
}

std::optional<ContainerChoice> container_choice(const QString &label)
{
    for (const ContainerChoice &choice : container_choices()) {
        if (choice.label == label)
            return choice;
    }
    return std::nullopt;
}

std::optional<ResolutionChoice> resolution_choice(const QString &label)
{
    for (const ResolutionChoice &choice : resolution_choices()) {
        if (choice.label == label)
            return choice;
    }
    return std::nullopt;
}

} // namespace zelvo
