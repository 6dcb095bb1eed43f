// The wall clock that the transfer progress throttles read, with the test
// seam of WFWorker::setClockForTesting (one seam for the worker and the
// lanes).
#pragma once

// Seconds since 1970, as gettimeofday gives them, or the test clock.
double WFWallClock();
