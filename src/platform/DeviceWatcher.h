#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace zalvo {

// Devices arriving and leaving, as the connection manager reacts to them.
class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void deviceArrived();
    // `portDevice`: the device was a serial port (only those end the USB link).
    void deviceRemoved(bool portDevice);
};

// The kernel's device events through a libudev monitor on the event loop: any added device is
// an arrival; a removed tty is the removal of a port device.
class UdevDeviceWatcher final : public DeviceWatcher {
    Q_OBJECT
public:
    explicit UdevDeviceWatcher(QObject* parent = nullptr);
    ~UdevDeviceWatcher() override;
    bool isWatching() const { return notifier_ != nullptr; }

private:
    void readEvents();
    struct Handles;
    std::unique_ptr<Handles> handles_;
    QSocketNotifier* notifier_ = nullptr;
};

// A named port (a pseudo-terminal's stable link, for instance) appearing and disappearing,
// seen through file-system notifications on its folder.
class PathDeviceWatcher final : public DeviceWatcher {
    Q_OBJECT
public:
    explicit PathDeviceWatcher(QString path, QObject* parent = nullptr);
    // The link noticed the port going away before the file did.
    void reportLost();
    void check();

private:
    QString path_;
    bool present_;
    QFileSystemWatcher* watcher_;
};

} // namespace zalvo
