#pragma once

#include <QDir>
#include <QLockFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace zalvo {

// A folder for the logs, backups and copies of a run (PLAN.fleet, TEMPLATE.bench): made, or
// kept, readable by its owner only; the reason when that cannot be.
std::optional<QString> ownerOnlyFolder(const QString& path);

// The folder of one run's own copies, "run-XXXXXX" in the work folder, removed when the run
// ends. A run that was killed cannot remove its folder: the folders of runs that no longer live
// go when the next run makes its own. Each run marks its folder as alive with a lock file
// inside, so that a run of the same work folder going on at the same time keeps its folder.
class RunFolder {
public:
    explicit RunFolder(const QDir& work);

    bool isValid() const { return dir_.isValid(); }
    QString errorString() const { return dir_.errorString(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QLockFile> alive_; // released before the folder goes
};

} // namespace zalvo
