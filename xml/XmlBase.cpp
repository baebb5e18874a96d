// Filled in as the writer is built.
