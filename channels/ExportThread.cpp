#include "channels/ExportThread.h"

namespace {
// Exports of this thread under way since the host's code last ran on it.
thread_local int exportDepth = 0;
}  // namespace

bool ExportThread::Inside() { return exportDepth > 0; }

ExportThread::Scope::Scope() : depth(exportDepth), wasOutside(depth++ == 0) {}

ExportThread::HostCode::HostCode() : saved(exportDepth) { exportDepth = 0; }
ExportThread::HostCode::~HostCode() { exportDepth = saved; }
