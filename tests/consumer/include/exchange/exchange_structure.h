// The host's own header of this name. The library's headers never reach it:
// they include theirs as "dxsdmstep/...".
#error "a header of the host was taken for one of the library's"
