// The library exists from the start so that its place in the link graph is
// fixed; its classes arrive with the subsystems it holds.
