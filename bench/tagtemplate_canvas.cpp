// The tag canvas's redraw: a keystroke in one element's editor on a 100 × 150 mm tag at 203 dpi
// with ten elements of twelve CJK characters (target: under 8 ms, that element alone rasterised
// again), a keystroke at the end of a 10,000-character sample (target: under 20 ms: only what fits
// the label is drawn), and the once-a-second tick over 20 unchanged elements (target: under 0.5 ms).

#include "BenchMain.h"
#include "SettingsViewModel.h"
#include "TagElementArtwork.h"
#include "TagPreviewSupport.h"
#include "TagTemplateEditor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
const QString kTwelve = QStringLiteral("春季新款连衣裙优惠包邮现货");

// An editor holding `count` custom texts of twelve CJK characters on a 100 × 150 mm label.
QStringList fill(TagTemplateEditor &editor, SettingsViewModel &model, int count)
{
    editor.startNew();
    while (!model.tagLayout().elements.isEmpty())
        editor.removeElement(model.tagLayout().elements.first().id);
    editor.setTagWidthText(QStringLiteral("100"));
    editor.setTagHeightText(QStringLiteral("150"));
    SettingEnumOption text;
    text.name = QStringLiteral("CUSTOM_TEXT");
    QStringList ids;
    for (int i = 0; i < count; ++i) {
        editor.addElement(text);
        const QString id = model.tagLayout().elements.last().id.toString(QUuid::WithoutBraces);
        editor.setElementValue(id, kTwelve.left(11) + QString(QChar(0x4E00 + i)));
        ids.append(id);
    }
    return ids;
}

// What the canvas draws: every element's artwork at its place.
void redraw(const TagTemplateEditor &editor, const SettingsViewModel &model, QImage &canvas)
{
    QPainter painter(&canvas);
    const QVariantList rows = editor.elementRows();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(editor.previewTime());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows[i].toMap();
        const TagElement element = model.tagLayout().elements.at(i);
        painter.save();
        painter.translate(row.value(QStringLiteral("x")).toDouble(), row.value(QStringLiteral("y")).toDouble());
        paintTagElement(&painter, element, model.tagLayout(), TagPreviewContent::text(element, now),
                        editor.canvasWidth());
        painter.restore();
    }
}

void keystrokeInThePopover(benchmark::State &state)
{
    SettingsViewModel model;
    TagTemplateEditor &editor = *model.tagEditor();
    const QStringList ids = fill(editor, model, 10);
    QImage canvas(int(editor.canvasWidth()), int(editor.canvasHeight()), QImage::Format_ARGB32_Premultiplied);
    redraw(editor, model, canvas);
    const quint64 before = TagRasterPreview::rasterizationCount();
    int key = 0;
    for (auto _ : state) {
        // A new character each time, as typing does: one new raster, nine cache hits.
        editor.setElementValue(ids[4], kTwelve.left(11) + QString(QChar(0x5000 + key++)));
        redraw(editor, model, canvas);
    }
    state.counters["rasters_per_keystroke"] =
        double(TagRasterPreview::rasterizationCount() - before) / double(state.iterations());
}
BENCHMARK(keystrokeInThePopover)->Unit(benchmark::kMillisecond);

void keystrokeInALongSample(benchmark::State &state)
{
    SettingsViewModel model;
    TagTemplateEditor &editor = *model.tagEditor();
    const QStringList ids = fill(editor, model, 10);
    const QString sample = kTwelve.repeated(10'000 / kTwelve.size() + 1).left(9'999);
    QImage canvas(int(editor.canvasWidth()), int(editor.canvasHeight()), QImage::Format_ARGB32_Premultiplied);
    redraw(editor, model, canvas);
    int key = 0;
    for (auto _ : state) {
        editor.setElementValue(ids[4], sample + QString(QChar(0x5000 + key++)));
        redraw(editor, model, canvas);
    }
}
BENCHMARK(keystrokeInALongSample)->Unit(benchmark::kMillisecond);

void secondTickOfUnchangedElements(benchmark::State &state)
{
    SettingsViewModel model;
    TagTemplateEditor &editor = *model.tagEditor();
    fill(editor, model, 20);
    QImage canvas(int(editor.canvasWidth()), int(editor.canvasHeight()), QImage::Format_ARGB32_Premultiplied);
    redraw(editor, model, canvas);
    const quint64 before = TagRasterPreview::rasterizationCount();
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto _ : state) {
        editor.setPreviewTime(now += 1000);
        benchmark::DoNotOptimize(editor.elementRows());
    }
    state.counters["rasters"] = double(TagRasterPreview::rasterizationCount() - before);
}
BENCHMARK(secondTickOfUnchangedElements)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    return benchMain<QGuiApplication>(argc, argv);
}
