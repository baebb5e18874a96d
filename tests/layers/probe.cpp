// Compiled with the include roots of one layer's target: includes the
// header named by LAYER_PROBE_HEADER, which compiles only when the target
// may use that header's layer.
#include LAYER_PROBE_HEADER

int layer_probe() { return 0; }
