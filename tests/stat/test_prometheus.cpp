// A real Prometheus server (Debian's prometheus, on 127.0.0.1, scraping every second) against
// `teskstat serve` and the simulator: a seat figure the simulator serves is read back through
// Prometheus's HTTP query API.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "metrics_test.h"
#include "sim_process.h"
#include "stat_test.h"
#include "temp_dir.h"

namespace {

using tesk_test::client_config_file;
using tesk_test::sim_process;

// The shell's command -v succeeds only when the name can be found, and system returns 0 only for
// that success. The redirection keeps the path out of the test's output.
bool HavePrometheus() {
    return std::system("command -v prometheus >/dev/null 2>&1") == 0;
}

TEST(Prometheus, ReadsASeatFigureThroughTheQueryApi) {
    if (!HavePrometheus())
        GTEST_SKIP() << "prometheus is not installed (Debian's prometheus package; "
                        "tools/setup.sh installs it)";
    sim_process sim({}, stat_test::ApplicationsData());
    client_config_file config(sim);
    // The exporter has to be listening before the configuration below is written, because its port
    // goes into the scrape target.
    metrics_test::ServeProcess serve({QStringLiteral("--timeout"), QStringLiteral("3")});
    ASSERT_NE(serve.port(), 0) << serve.err().toStdString();

    tesk_test::temp_dir dir;
    // Prometheus refuses a scrape time-out longer than the scrape interval, so the two values of
    // 1s have to be changed together.
    const std::string configPath =
        tesk_test::write_file(dir.path(), "prometheus.yml",
                              "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                              "scrape_configs:\n  - job_name: tesk\n    static_configs:\n"
                              "      - targets: ['127.0.0.1:" +
                                  std::to_string(serve.port()) + "']\n");
    const int webPort = metrics_test::FreePort();
    QProcess prometheus;
    // Both output streams go into one log, which the final check prints if the figure is wrong.
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start(
        QStringLiteral("prometheus"),
        {QStringLiteral("--config.file=") + QString::fromStdString(configPath),
         QStringLiteral("--storage.tsdb.path=") + QString::fromStdString(dir.file("data")),
         QStringLiteral("--web.listen-address=127.0.0.1:") + QString::number(webPort)});
    ASSERT_TRUE(prometheus.waitForStarted(10000));

    // Option 10001 of Drafting Studio has 8 seats at most; wait (at most 60 s) for a scrape.
    const std::string query = "/api/v1/query?query=tesk_option_seats_max%7Bapplication%3D%22"
                              "0x00001A2B%22%2Coption%3D%2210001%22%7D";
    QString value;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The wait ends at the first value, after 60 s, or as soon as Prometheus exits, for example
    // over a configuration it rejects.
    while (value.isEmpty() && std::chrono::steady_clock::now() < end &&
           prometheus.state() == QProcess::Running) {
        // Decoded, the query is tesk_option_seats_max{application="0x00001A2B",option="10001"}. An
        // answer other than 200, as can come while the server is starting, only leads to another
        // try.
        const metrics_test::HttpAnswer a = metrics_test::HttpGet(webPort, query, 5000);
        if (a.status == 200) {
            // The figure sits in data.result[0].value, a pair of time stamp and text such as "8".
            // Keys that are absent give empty objects and arrays in Qt, so the chain needs no
            // checks between its steps.
            const QJsonArray result = QJsonDocument::fromJson(QByteArray::fromStdString(a.body))
                                          .object()
                                          .value(QStringLiteral("data"))
                                          .toObject()
                                          .value(QStringLiteral("result"))
                                          .toArray();
            // The result stays empty until a scrape has been stored, which is no error yet.
            if (!result.isEmpty())
                value = result[0].toObject().value(QStringLiteral("value")).toArray()[1].toString();
        }
        if (value.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const QString log = QString::fromUtf8(prometheus.readAll());
    prometheus.terminate();
    // Prometheus gets 15 s to end by itself and is then killed, so that it no longer uses its data
    // folder when the temporary directory goes.
    if (!prometheus.waitForFinished(15000)) {
        prometheus.kill();
        prometheus.waitForFinished(5000);
    }
    // A failed EXPECT does not leave the test, so the exporter is still stopped and its exit code
    // checked.
    EXPECT_EQ(value, QStringLiteral("8")) << log.right(4000).toStdString();
    EXPECT_EQ(serve.Stop(), 0);
}

} // namespace
