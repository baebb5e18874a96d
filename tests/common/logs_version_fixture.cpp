// A library that only carries a version block.
int logs_version_fixture_marker() { return 0; }
