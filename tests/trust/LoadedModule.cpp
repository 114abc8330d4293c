// A module the module check tests load to see the already-loaded shortcut.
extern "C" __attribute__((visibility("default"))) int qor_loaded_module_marker() { return 7; }
