// The log view taking a command's report: tens of thousands of lines ("Closest Face f p ", as the symmetry
// delete writes one per selected face) through the log device in one write, into an empty view and into one
// that already holds its most recent lines, beside the same lines written as one statement each. The view is
// shown at the size of the log panel (offscreen), as in a session, so that it lays its text out.
//
// Figures on the shared, loaded machine (other builds and benchmarks running), ms per write; before and after
// the view replaces itself with the last lines of a write longer than it keeps and drops old lines in steps of
// 2000 instead of one per append:
//   one write, 24.3k lines, empty view / full view    347 / 310  ->  270-283 / 155-162
//   one write, 50k lines, empty view / full view      798 / 710  ->  317-321 / 202-273
//   200 statements into a full view                   5017       ->  30-39
// The rest was the text editor laying out the 18k-20k lines it keeps, about 10 us per line when shown; then
// before and after the view became a plain-text view, which lays out the lines on screen only (medians of 3,
// machine shared):
//   one write, 5k lines, empty view                      81  ->  10
//   one write, 24.3k lines, empty view / full view       280 / 186  ->  47 / 41
//   one write, 50k lines, empty view / full view         365 / 206  ->  67 / 64
//   5000 statements into an empty view / 200 into a full 752 / 31   ->  246 / 16
// A hidden view lays nothing out until it is shown; CPU ms (the machine was overloaded, wall times meant little),
// medians of 3:
//   5000 statements into an empty view shown throughout / hidden, then shown     968 / 128
#include "app/ZpLogDevice.h"
#include "support/ZpBenchScan.h"
#include "support/ZpBenchSmoke.h"
#include "ui/ZpLogWidget.h"

#include <QByteArray>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QByteArray reportLines(int first, int count)
{
    QByteArray lines;
    for (int i = first; i < first + count; ++i) {
        if (!lines.isEmpty())
            lines += '\n';
        lines += "Closest Face " + QByteArray::number(i) + ' ' + QByteArray::number(i + 24300) + ' ';
    }
    return lines;
}

struct LogView
{
    explicit LogView(bool full, bool shown = true)
    {
        widget = std::make_unique<ZpLogWidget>(nullptr);
        widget->setReadOnly(true);
        widget->resize(320, 240);
        if (shown)
            widget->show();
        device = std::make_unique<ZpLogDevice>(widget.get(), nullptr);
        device->open(QIODevice::ReadWrite | QIODevice::Unbuffered);
        QObject::connect(device.get(), &ZpLogDevice::signalAddLogWidgetText, widget.get(), &ZpLogWidget::slotAddText);
        if (full)
            device->write(reportLines(0, 30000));
    }
    std::unique_ptr<ZpLogWidget> widget;
    std::unique_ptr<ZpLogDevice> device;
};

// range(0): lines in the write; range(1): 1 when the view already holds its most recent lines.
void BM_LogViewOneWrite(benchmark::State& state)
{
    const QByteArray lines = reportLines(100000, int(state.range(0)));
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LogView view(state.range(1) != 0);
        state.ResumeTiming();
        view.device->write(lines);
        state.PauseTiming();
        blocks = view.widget->document()->blockCount();
        state.ResumeTiming();
    }
    zpBenchCheck(state, blocks > 1, "the view shows no line");
    state.counters["view_lines"] = double(blocks);
}

// `count` statements of one report line each.
std::vector<QByteArray> oneLineStatements(int count)
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(reportLines(100000 + i, 1));
    return lines;
}

// The same lines as one statement each.
void BM_LogViewLineByLine(benchmark::State& state)
{
    const std::vector<QByteArray> lines = oneLineStatements(int(state.range(0)));
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LogView view(state.range(1) != 0);
        state.ResumeTiming();
        for (const QByteArray& line : lines)
            view.device->write(line);
        state.PauseTiming();
        blocks = view.widget->document()->blockCount();
        state.ResumeTiming();
    }
    zpBenchCheck(state, blocks > 1, "the view shows no line");
}

// The same statements into a view that is hidden (its panel closed, or a window not shown yet), then shown:
// the view lays out its lines on screen when it is painted.
void BM_LogViewHiddenLineByLine(benchmark::State& state)
{
    const std::vector<QByteArray> lines = oneLineStatements(int(state.range(0)));
    int blocks = 0;
    int lastLines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LogView view(false, false);
        state.ResumeTiming();
        for (const QByteArray& line : lines)
            view.device->write(line);
        view.widget->show();
        view.widget->repaint();
        state.PauseTiming();
        blocks = view.widget->document()->blockCount();
        lastLines = view.widget->document()->lastBlock().previous().layout()->lineCount();
        state.ResumeTiming();
    }
    zpBenchCheck(state, blocks == int(lines.size()) + 1, "the view lost lines");
    zpBenchCheck(state, lastLines > 0, "the view shows no line");
}

} // namespace

BENCHMARK(BM_LogViewOneWrite)
    ->Args({5000, 0})
    ->Args({24300, 0})
    ->Args({50000, 0})
    ->Args({24300, 1})
    ->Args({50000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(zpBenchIterations(3));
BENCHMARK(BM_LogViewLineByLine)->Args({5000, 0})->Args({200, 1})->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));
BENCHMARK(BM_LogViewHiddenLineByLine)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(zpBenchIterations(3));

int main(int argc, char** argv)
{
    // The offscreen application, with the log file in a scratch folder.
    ZpBenchProgram bench(argc, argv);
    if (!bench.isValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
