// The wall clock that the lanes' progress throttle reads, with the test seam
// of WFTransferLanes::setClockForTesting.
#pragma once

// Seconds since 1970, as gettimeofday gives them, or the test clock.
double WFWallClock();
