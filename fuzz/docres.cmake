# Arbitrary bytes as a document resource manager (no device) and as a
# resource container. Run e.g.
#   build-fuzz/fuzz/docres_fuzz -max_total_time=180 -rss_limit_mb=2048 fuzz-corpus/docres
vellumine_fuzz(docres_fuzz SOURCES docres_fuzz.cpp DEPS vellumine_docres vellumine_resources)
