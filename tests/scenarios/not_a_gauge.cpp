// A shared library that is not a gauge module: it exports no Linkage.
extern "C" int not_a_gauge_marker() {
    return 1;
}
