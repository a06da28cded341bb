// The kernels' progress hooks on the interface: percents on the status bar, the end of the display, a
// stage's share of a longer run, the Escape abort reaching a running decimation, log lines on the log
// device, and no hooks without an interface.
#include "framework/ZpKernelProgress.h"

#include "app/ZpInterface.h"
#include "decimate/ZpDecimator.h"
#include "framework/ZpPreferences.h"
#include "support/ZpTestDataFolder.h"
#include "ui/ZpLogWidget.h"

#include <QMainWindow>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace {

class KernelProgressTest : public ::testing::Test
{
protected:
    KernelProgressTest()
    {
        bar = new QProgressBar(&window);
        bar->hide();
        prefs = new ZpPreferences(nullptr, &window);
        logWidget = new ZpLogWidget(&window);
        ui = new ZpInterface(&window, logWidget, bar, prefs);
        prefs->interface = ui;
    }
    ~KernelProgressTest() override
    {
        ui->progress();
        delete ui;
    }

    QByteArray log() const { return folder.read("zephran_log.txt"); }

    // A closed octahedron split n times, 8 * 4^n triangles (only its size and closedness matter here).
    static void fillSphere(zp::ZpDecimator& d, int n)
    {
        std::vector<std::array<double, 3>> v = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        std::vector<std::array<int, 3>> f = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
        for (int level = 0; level < n; ++level) {
            std::map<std::pair<int, int>, int> middle;
            auto mid = [&](int a, int b) {
                const auto key = std::make_pair(std::min(a, b), std::max(a, b));
                auto it = middle.find(key);
                if (it != middle.end())
                    return it->second;
                std::array<double, 3> p;
                double len = 0;
                for (int c = 0; c < 3; ++c) {
                    p[c] = (v[size_t(a)][c] + v[size_t(b)][c]) / 2;
                    len += p[c] * p[c];
                }
                for (int c = 0; c < 3; ++c)
                    p[c] /= std::sqrt(len);
                v.push_back(p);
                middle[key] = int(v.size()) - 1;
                return int(v.size()) - 1;
            };
            std::vector<std::array<int, 3>> next;
            for (const auto& t : f) {
                const int ab = mid(t[0], t[1]), bc = mid(t[1], t[2]), ca = mid(t[2], t[0]);
                next.push_back({t[0], ab, ca});
                next.push_back({ab, t[1], bc});
                next.push_back({ca, bc, t[2]});
                next.push_back({ab, bc, ca});
            }
            f = next;
        }
        d.allocate(uint32_t(v.size()), uint32_t(f.size()));
        for (const auto& p : v)
            d.addVertex(p[0], p[1], p[2]);
        for (const auto& t : f)
            d.addTriangle(t[0], t[1], t[2]);
    }

    ZpTestDataFolder folder{{"ui"}};
    QMainWindow window;
    QProgressBar* bar = nullptr;
    ZpPreferences* prefs = nullptr;
    ZpLogWidget* logWidget = nullptr;
    ZpInterface* ui = nullptr;
};

} // namespace

TEST_F(KernelProgressTest, FractionsShowAsPercentsAndOneEndsTheDisplay)
{
    const zp::ZpProgress hooks = zpKernelProgress(ui);
    struct Step
    {
        float fraction;
        int shown;
    };
    // Increments add up; the ends of the range stay inside the bar so that it does not hide mid-run.
    for (const Step& s : {Step{0.f, 1}, Step{0.25f, 25}, Step{-0.1f, 35}, Step{-0.05f, 40}, Step{0.999f, 99}}) {
        hooks("Working", s.fraction);
        EXPECT_EQ(ui->progressValue, s.shown) << s.fraction;
        EXPECT_EQ(bar->format(), "Working");
    }
    hooks("Working", 1.f);
    EXPECT_EQ(ui->progressValue, 0);
    EXPECT_FALSE(bar->isVisibleTo(&window));
}

// A stage of a longer run fills its own share of the bar under the run's text, and its end leaves the bar
// shown for the stages after it; Escape still reaches it.
TEST_F(KernelProgressTest, AStageFillsItsShareAndItsEndKeepsTheBar)
{
    ui->progress("Remeshing...", 20);
    const zp::ZpProgress stage = zpKernelStageProgress(ui, 0.2f, 0.6f);
    struct Step
    {
        float fraction;
        int shown;
    };
    for (const Step& s : {Step{0.f, 20}, Step{0.5f, 40}, Step{-0.25f, 50}, Step{1.f, 60}, Step{2.f, 60}}) {
        stage("Building", s.fraction);
        EXPECT_EQ(ui->progressValue, s.shown) << s.fraction;
        EXPECT_EQ(bar->format(), "Remeshing...");
    }
    EXPECT_TRUE(bar->isVisibleTo(&window));
    ui->setAbort();
    EXPECT_TRUE(stage.aborted());
    EXPECT_FALSE(stage.aborted());
}

TEST_F(KernelProgressTest, OtherThreadsNeitherShowNorPoll)
{
    const zp::ZpProgress hooks = zpKernelProgress(ui);
    hooks("Working", 0.2f);
    ui->setAbort();
    bool abortSeen = true;
    std::thread worker([&]() {
        hooks("Working", -0.3f);
        abortSeen = hooks.aborted();
    });
    worker.join();
    EXPECT_FALSE(abortSeen);
    EXPECT_EQ(ui->progressValue, 20);
    // The worker's share shows with the next report of the interface's thread.
    hooks("Working", -0.1f);
    EXPECT_EQ(ui->progressValue, 60);
    EXPECT_TRUE(hooks.aborted());
}

TEST_F(KernelProgressTest, DecimationLogsAndEndsItsProgress)
{
    zp::ZpDecimator d;
    fillSphere(d, 4);
    d.interface = zpKernelProgress(ui);
    std::vector<int> shown;
    const auto report = d.interface.report;
    d.interface.report = [&](const std::string& text, float fraction) {
        report(text, fraction);
        shown.push_back(ui->progressValue);
    };
    ASSERT_TRUE(d.decimate(200));
    EXPECT_LE(d.triangleCount, 200u);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], 1);
    EXPECT_EQ(shown[1], 10);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(ui->progressValue, 0);
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("Init mesh \n")) << text.constData();
    EXPECT_TRUE(text.contains("Found 0 invalid edges \n")) << text.constData();
    EXPECT_TRUE(text.contains("Min error ")) << text.constData();
    EXPECT_TRUE(text.contains("Max error ")) << text.constData();
}

TEST_F(KernelProgressTest, EscapeDuringDecimationAbortsIt)
{
    zp::ZpDecimator d;
    fillSphere(d, 5);
    const uint32_t before = d.triangleCount;
    d.interface = zpKernelProgress(ui);
    const auto report = d.interface.report;
    int reports = 0;
    d.interface.report = [&](const std::string& text, float fraction) {
        report(text, fraction);
        // As if Escape were pressed while the first sweep's progress shows.
        if (++reports == 2)
            ui->setAbort();
    };
    EXPECT_FALSE(d.decimate(100));
    EXPECT_EQ(d.triangleCount, before);
    EXPECT_EQ(ui->progressValue, 0);
    EXPECT_FALSE(ui->abortRequested);
}

TEST(KernelProgressNoInterface, HooksAreEmpty)
{
    const zp::ZpProgress hooks = zpKernelProgress(nullptr);
    EXPECT_FALSE(hooks.report);
    EXPECT_FALSE(hooks.abortCheck);
    EXPECT_FALSE(hooks.log);
}
