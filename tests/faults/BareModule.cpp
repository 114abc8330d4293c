// A shared library that loads like a log module but exports none of the entry
// points: binding it leaves every entry point unbound.
extern "C" __attribute__((visibility("default"))) int bare_module_marker() { return 1; }
