/*
 * Picks one driver in a fixed order of precedence; only the simulated one receives the scheduler
 * and the configuration.
 */
#include "DeviceChoice.h"

#include "SimulatedFtdiDriver.h"

#include <NamedPortFtdiDriver.h>
#include <SerialPortFtdiDriver.h>

namespace zalvo {

std::unique_ptr<FtdiDriver> chooseFtdiDriver(bool simulate, const QString& portPath,
                                             Scheduler& scheduler,
                                             const Configuration& configuration) {
    // Simulation wins when a port path is given as well; the path is then ignored.
    if (simulate)
        return sim::SimulatedFtdiDriver::fromConfiguration(scheduler, configuration);
    if (!portPath.isEmpty())
        return std::make_unique<NamedPortFtdiDriver>(portPath);
    return std::make_unique<SerialPortFtdiDriver>();
}

} // namespace zalvo
