#pragma once

#include <Configuration.h>
#include <FtdiDriver.h>
#include <Scheduler.h>

#include <QString>

#include <memory>

namespace zalvo {

// The device layer a program runs on, as its command line chooses: the emulated module of
// demo mode (`--simulate`), a named serial port (`--port PATH`), or the FTDI adapters found
// on the machine.
std::unique_ptr<FtdiDriver> chooseFtdiDriver(bool simulate, const QString& portPath,
                                             Scheduler& scheduler,
                                             const Configuration& configuration);

} // namespace zalvo
