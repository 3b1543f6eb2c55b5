// teskstat's metrics: one scrape of every configured server (the role query) and of the
// licence service (one session: applications, options, users and leases) as metric families
// of the Prometheus text exposition format, for `teskstat metrics` and `teskstat serve`.
// A scrape is bounded by its time-out: a server that is dead or silent shows as unreachable
// instead of holding the scrape.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <prometheus/metric_family.h>
#include <string>
#include <vector>

#include "tesk/stat/exporter.h"
#include "tesk/stat/statapp.h"

namespace tesk::stat {

// How many session workers of earlier scrapes still run (a scrape leaves its worker behind
// when the session outlasts the bound; the worker ends by the library's own time-outs).
int ScrapesStillRunning();

struct SessionWork;

class CMetricsScraper {
public:
    // Receives each failure of a scrape once (a failure repeated by the next scrape is not
    // passed again).
    using Log = ExporterLog;

    CMetricsScraper(ScrapeSettings settings, Log log);
    ~CMetricsScraper();
    CMetricsScraper(const CMetricsScraper&) = delete;
    CMetricsScraper& operator=(const CMetricsScraper&) = delete;

    // One scrape: the configuration is read anew, the servers are asked for their roles
    // while one session lists the service; both within the time-out. One scrape at a time.
    std::vector<prometheus::MetricFamily> Collect();
    // One scrape in the text exposition format (version 0.0.4).
    std::string Render();

private:
    ScrapeSettings m_settings;
    Log m_log;
    std::mutex m_mutex;
    std::shared_ptr<SessionWork> m_work; // the session of the last scrape, maybe still running
    QString m_lastFailure;
};

// `serve`: answers GET /metrics on listen (ADDR:PORT; port 0: the system chooses) with one
// scrape each, until SIGTERM or SIGINT. Writes the address it serves at, and the failures of
// the scrapes, through log. Returns an exit code.
int RunExporter(const ScrapeSettings& settings, const QString& listen,
                const CMetricsScraper::Log& log);

} // namespace tesk::stat
