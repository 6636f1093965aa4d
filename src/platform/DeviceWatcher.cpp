/*
 * Reports devices coming and going from two sources: udev events read from a monitor socket when
 * the event loop finds it readable, and the existence of one path, checked again when its folder
 * changes. The path watcher remembers the last state it reported, so repeated notifications of the
 * same state emit nothing.
 */
#include "DeviceWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <libudev.h>

namespace zalvo {

struct UdevDeviceWatcher::Handles {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    // The monitor was created from the context, so it is released first; either may be null after
    // a failed set-up.
    ~Handles() {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

UdevDeviceWatcher::UdevDeviceWatcher(QObject* parent)
    : DeviceWatcher(parent), handles_(std::make_unique<Handles>()) {
    handles_->context = udev_new();
    if (!handles_->context)
        return;
    // "udev" selects the events sent after udev has applied its rules, so the device node and its
    // permissions are ready on arrival.
    handles_->monitor = udev_monitor_new_from_netlink(handles_->context, "udev");
    if (!handles_->monitor || udev_monitor_enable_receiving(handles_->monitor) < 0)
        return; // no udev (a container, say): the program still works, it just is not told
    notifier_ =
        new QSocketNotifier(udev_monitor_get_fd(handles_->monitor), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevDeviceWatcher::readEvents);
}

// Defined here because unique_ptr needs the complete Handles type to delete it.
UdevDeviceWatcher::~UdevDeviceWatcher() = default;

void UdevDeviceWatcher::readEvents() {
    // The monitor's socket does not block, so the loop drains the waiting events and ends on null.
    // No subsystem filter is set: plugging in one adapter can emit several arrivals.
    while (udev_device* device = udev_monitor_receive_device(handles_->monitor)) {
        const char* action = udev_device_get_action(device);
        const char* subsystem = udev_device_get_subsystem(device);
        // The action and subsystem strings belong to the device, so they are copied or compared
        // before the unref.
        const QByteArray act = action ? QByteArray(action) : QByteArray();
        const bool tty = subsystem && QByteArray(subsystem) == "tty";
        udev_device_unref(device);
        if (act == "add")
            emit deviceArrived();
        else if (act == "remove")
            emit deviceRemoved(tty);
    }
}

PathDeviceWatcher::PathDeviceWatcher(QString path, QObject* parent)
    : DeviceWatcher(parent), path_(std::move(path)), present_(QFileInfo::exists(path_)),
      watcher_(new QFileSystemWatcher(this)) {
    // The folder is watched because the path itself may not exist yet, and a file watch would end
    // with the file's removal.
    watcher_->addPath(QFileInfo(path_).absolutePath());
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &PathDeviceWatcher::check);
}

void PathDeviceWatcher::check() {
    const bool present = QFileInfo::exists(path_);
    if (present == present_)
        return;
    present_ = present;
    if (present)
        emit deviceArrived();
    else
        emit deviceRemoved(true);
}

// With present_ cleared, the file's later disappearance is not reported twice; if the file is
// still there at the next check, that counts as an arrival.
void PathDeviceWatcher::reportLost() {
    if (!present_)
        return;
    present_ = false;
    emit deviceRemoved(true);
}

} // namespace zalvo
