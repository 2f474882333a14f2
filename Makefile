# Two entry points for a fresh Debian 12 machine (run as root):
#   make demo   build linux32, configure the driver for a few paper sizes and
#               plot the example drawings in both languages into build/demo/,
#               each job with its PNG preview; then start the printer
#               application on loopback, print the photo to it over IPP and
#               show what the job holds
#   make test   build linux32, linux32-asan, linux32-fuzz and win32 and run
#               every suite (the fuzz targets over their corpora and 25 s each)
#   make fuzz   the fuzz targets for FUZZ_SECONDS (default 600) each, in parallel
#   make docs-images  the README's photo previews, as this build makes them, into docs/
#   make screenshots  pictures of the DLL's dialogs under Wine, into docs/
#   make install  build linux32 and install the CUPS filter and PPD (as root)
# Both install the missing Debian packages first (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
WFPLOT := build/linux32/wfplot
WFVIEW := build/linux32/wfview

FUZZ_SECONDS ?= 600

.PHONY: all deps linux32 linux32-asan linux32-fuzz win32 demo docs-images test fuzz screenshots install clean

all: linux32

deps:
	bash scripts/install-deps.sh

linux32 linux32-asan linux32-fuzz win32: deps
	cmake --preset $@
	cmake --build --preset $@ -j $(JOBS)

# The photo previews the README shows (docs/photo_*.png, 30 dpi); a test
# fails when the committed ones differ from what the build makes.
docs-images: linux32
	bash scripts/make-docs-images.sh build/linux32 docs

demo: linux32 docs-images
	@echo '== default settings'
	$(WFPLOT) --configure
	@echo '== paper size 23, custom length 2000 mm'
	$(WFPLOT) --configure --set paperSize=23 --set customLength=2000
	@echo '== the same, NTRX+MMR output'
	$(WFPLOT) --configure --set paperSize=23 --set customLength=2000 --ntrx
	@echo '== paper size 11, margin 10 mm'
	$(WFPLOT) --configure --set paperSize=11 --set margin=10
	@mkdir -p build/demo
	@echo '== plotting examples/drawing.plot (vectors, line types, widths, filled polygons)'
	$(WFPLOT) examples/drawing.plot -o build/demo/drawing_rtl.prn --preview build/demo/drawing_rtl.png
	$(WFPLOT) --ntrx examples/drawing.plot -o build/demo/drawing_ntrx.prn --preview build/demo/drawing_ntrx.png
	@echo '== plotting examples/photo.plot (a colour photo and a bi-level logo among vectors)'
	$(WFPLOT) examples/photo.plot -o build/demo/photo_rtl.prn --preview build/demo/photo_rtl.png
	$(WFPLOT) --ntrx examples/photo.plot -o build/demo/photo_ntrx.prn --preview build/demo/photo_ntrx.png
	@echo '== plotting examples/drawing.plot with the configuration dialog answered by examples/dialogs/demo.dialog'
	$(WFPLOT) --dialog examples/dialogs/demo.dialog examples/drawing.plot -o build/demo/drawing_dialog.prn --preview build/demo/drawing_dialog.png
	@echo '== what the photo job holds (wfview)'
	$(WFVIEW) build/demo/photo_rtl.prn
	@echo '== the jobs and their previews (50 dpi) are in build/demo/, the photo previews of the README (30 dpi) in docs/:'
	@ls -l build/demo/*.prn build/demo/*.png docs/photo_*.png
	@echo '== the printer application: examples/photo.png printed over IPP (scripts/printer-app-demo.sh)'
	bash scripts/printer-app-demo.sh build/linux32 build/demo/printer-app

# Pictures of the six dialogs as the DLL shows them, under Wine and Xvfb:
# docs/NAME.png for every dialog resource NAME (make test compares them).
screenshots: win32
	bash scripts/make-screenshots.sh docs
	@ls -l docs/*.png

test: deps
	JOBS=$(JOBS) bash scripts/run-all-tests.sh

fuzz: linux32-fuzz
	bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

# The CUPS driver: rastertowfdrv into CUPS's filter folder, wfdrv.ppd into
# /usr/share/ppd/wfdrv (DESTDIR stages both elsewhere).
install: linux32
	cmake --install build/linux32

clean:
	rm -rf build
