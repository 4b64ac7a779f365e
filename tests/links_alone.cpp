// Linked with every object of one folder's library and the libraries below it,
// nothing else: the link fails when anything in that folder needs a symbol
// from a folder above it.
int main() { return 0; }
