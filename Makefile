# Wraps CMake. `make run` builds and shows the tool at work; `make test` runs every test,
# then the same tests under AddressSanitizer + UndefinedBehaviorSanitizer.

PACKAGES := g++ cmake ninja-build pkg-config zlib1g-dev nettle-dev libcli11-dev \
            libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libpng-dev \
            qt6-base-dev qt6-l10n-tools qt6-translations-l10n qt6-qpa-plugins fonts-wqy-zenhei xvfb xauth \
            clang-format desktop-file-utils dpkg-dev \
            g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools wine wine64 m4 googletest nsis
BUILD    ?= build
ASAN     ?= build-asan
BENCHDIR ?= build-bench
FUZZDIR  ?= build-fuzz
JOBS     ?= $(shell nproc)
FUZZ_SECONDS ?= 60
WINBUILD ?= build-win
WINDEPS  := $(WINBUILD)/deps
TOOLCHAIN := cmake/mingw-w64-x86_64.cmake
VERSION  := $(shell sed -n '/^project/s/.*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Wine keeps its own Windows folder under the build folder; names reach it as UTF-8.
WINE_ENV := WINEPREFIX=$(abspath $(WINBUILD))/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# Qt for Windows is built once per machine into a folder of QT_CACHE named after its version and
# options, which every clone uses (scripts/windows-qt.sh).
QT_CACHE ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/orvo
# The longest a program under Wine may take before the run fails, in seconds.
WINE_TIMEOUT ?= 900
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

PREFIX   ?= /usr/local
LUPDATE  ?= /usr/lib/qt6/bin/lupdate

.PHONY: all deps build test check-layers format format-check translations install deb run run-desktop run-cli \
        screenshots bench fuzz clean windows windows-test dist-windows

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVO_SANITIZE=ON

test: deps build check-layers format-check $(ASAN)/build.ninja
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory windows-test

# The programs for Windows, cross-built with MinGW-w64: build-win/orvo.exe and
# build-win/orvo-desktop.exe, static, importing only system DLLs. Static nettle, libpng and
# GoogleTest are built once into $(WINDEPS), Qt once into $(QT_CACHE); the build folder is
# configured anew when it was made against another Qt (or none).
windows: deps
	scripts/windows-deps.sh $(WINDEPS) $(TOOLCHAIN)
	@qt=$$(scripts/windows-qt.sh $(QT_CACHE) $(TOOLCHAIN)) && toolchain=$$qt/lib/cmake/Qt6/qt.toolchain.cmake && \
	if [ "$$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' $(WINBUILD)/CMakeCache.txt 2>/dev/null)" != "$$toolchain" ]; then \
	  rm -rf $(WINBUILD)/CMakeCache.txt $(WINBUILD)/CMakeFiles && \
	  cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$$toolchain \
	    -DQT_CHAINLOAD_TOOLCHAIN_FILE=$(abspath $(TOOLCHAIN)) -DCMAKE_BUILD_TYPE=Release \
	    -DORVO_WINDOWS_DEPS=$(abspath $(WINDEPS)) -DORVO_DESKTOP=ON; \
	fi
	cmake --build $(WINBUILD) -j $(JOBS)

# Both programs import only Windows' own DLLs. Under Wine, each program bounded in time: the
# unit tests as one process, the same commands through both command lines, the window tests on
# Qt's offscreen platform (with a conversion through the conversion window against the Linux
# program's output), then the installer.
windows-test: windows build dist-windows
	$(WINE_ENV) scripts/wine-run.sh $(WINE_TIMEOUT) --start
	$(WINE_ENV) scripts/check-windows-imports.sh $(WINBUILD)/orvo.exe $(WINBUILD)/orvo-desktop.exe
	$(WINE_ENV) scripts/wine-run.sh $(WINE_TIMEOUT) $(WINBUILD)/orvo_tests.exe --gtest_brief=1
	$(WINE_ENV) scripts/compare-windows.sh $(BUILD)/orvo $(WINBUILD)/orvo.exe $(WINBUILD)/compare
	$(WINE_ENV) scripts/windows-window-tests.sh $(WINE_TIMEOUT) $(BUILD)/orvo $(WINBUILD) $(WINBUILD)/window-tests
	xvfb-run -a -s "-screen 0 1280x1024x24" scripts/windows-installer-test.sh $(WINE_TIMEOUT) \
	  $(WINBUILD)/orvo-$(VERSION)-setup.exe $(WINBUILD)/installer-test

# orvo-<version>-win64.zip: both programs, the README and the licences of what is built into
# them; orvo-<version>-setup.exe installs the same files for one user (NSIS).
WINDIST := $(WINBUILD)/orvo-$(VERSION)-win64
dist-windows: windows
	rm -rf $(WINDIST) $(WINDIST).zip && mkdir -p $(WINDIST)/licences
	x86_64-w64-mingw32-strip -o $(WINDIST)/orvo.exe $(WINBUILD)/orvo.exe
	x86_64-w64-mingw32-strip -o $(WINDIST)/orvo-desktop.exe $(WINBUILD)/orvo-desktop.exe
	cp README.md $(WINDIST)/README.md
	cp /usr/share/doc/libnettle8/copyright $(WINDIST)/licences/nettle.txt
	cp /usr/share/doc/libpng16-16/copyright $(WINDIST)/licences/libpng.txt
	cp /usr/share/doc/libz-mingw-w64/copyright $(WINDIST)/licences/zlib.txt
	cp /usr/share/doc/libcli11-dev/copyright $(WINDIST)/licences/CLI11.txt
	cp /usr/share/doc/qt6-base-dev/copyright $(WINDIST)/licences/Qt.txt
	cp /usr/share/doc/qt6-translations-l10n/copyright $(WINDIST)/licences/Qt-translations.txt
	cp /usr/share/doc/mingw-w64-common/copyright $(WINDIST)/licences/mingw-w64-runtime.txt
	cp /usr/share/doc/gcc-mingw-w64-base/copyright $(WINDIST)/licences/gcc-runtime.txt
	cp /usr/share/common-licenses/LGPL-3 $(WINDIST)/licences/LGPL-3.txt
	cp /usr/share/common-licenses/GPL-2 $(WINDIST)/licences/GPL-2.txt
	cp /usr/share/common-licenses/GPL-3 $(WINDIST)/licences/GPL-3.txt
	cd $(WINBUILD) && cmake -E tar cf orvo-$(VERSION)-win64.zip --format=zip orvo-$(VERSION)-win64
	makensis -V2 -INPUTCHARSET UTF8 -DVERSION=$(VERSION) -DPAYLOAD=$(abspath $(WINDIST)) \
	  -DOUTFILE=$(abspath $(WINBUILD))/orvo-$(VERSION)-setup.exe -DSIZE_KB=$$(du -sk $(WINDIST) | cut -f1) \
	  dist/windows/orvo.nsi
	@echo "$(WINDIST).zip"
	@echo "$(WINBUILD)/orvo-$(VERSION)-setup.exe"

# No folder includes one above its layer; driver code stays free of Qt.
check-layers:
	@scripts/check-layers.sh

# The sources follow .clang-format.
SOURCES = $(shell git ls-files '*.cpp' '*.h')
format:
	clang-format -i $(SOURCES)
format-check:
	@clang-format --dry-run --Werror $(SOURCES) && echo "format: ok"

# Brings the English catalogue up to date with the texts in the code; new texts come in
# unfinished, for a translator (Qt Linguist) to fill in.
translations:
	$(LUPDATE) -silent -I . -locations none -no-obsolete -source-language zh_CN -target-language en \
	  desktop convert/window wdat/window app -ts desktop/translations/orvo_en.ts

# Installs the programs, the desktop entry, the icon and the manual pages below PREFIX.
install: deps build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package (installs below /usr, its dependencies declared) in $(BUILD).
deb: deps build
	cd $(BUILD) && cpack -G DEB

DEMO := $(BUILD)/demo
DEMO_LIBRARIES := client/data/Objects.WIL client/data/Tiles.WIL client/data/Effect.wis \
                  client/data/hum.wzl client/data/magic.jpk

# With a display, `make run` starts the desktop program beside a sample client; without one it
# says how to start it and shows the command line at work.
run: deps build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(MAKE) --no-print-directory run-desktop; \
	else \
	  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set). On a desktop, 'make run' starts"; \
	  echo "the desktop program; by hand: cd $(DEMO) && ../orvo-desktop"; \
	  echo "Here is the command line at work instead:"; \
	  $(MAKE) --no-print-directory run-cli; \
	fi

run-desktop: deps build
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cd $(DEMO) && ../orvo sample client --images 60
	@echo "Drop the libraries of $(DEMO)/client/data on the tool windows."
	cd $(DEMO) && ../orvo-desktop

run-cli: deps build
	rm -rf $(DEMO) && mkdir -p $(DEMO)
	cd $(DEMO) && ../orvo sample client --images 60
	cd $(DEMO) && ../orvo info --images client/data/magic.jpk | head -n 12
	cd $(DEMO) && ../orvo convert --to wzl $(DEMO_LIBRARIES)
	cd $(DEMO) && ../orvo convert --to jpk $(DEMO_LIBRARIES)
	ls -l $(DEMO)/ChangeLib
	cd $(DEMO) && ../orvo scan client
	cd $(DEMO) && ../orvo export client </dev/null
	cd $(DEMO) && ../orvo verify-wdat WClientdat/data/hum.wzl client/data/hum.wzl
	cd $(DEMO) && ../orvo verify-wdat WClientdat/data/magic.jpk client/data/magic.jpk
	ls $(DEMO)/WClientdat/data/hum.wzl | head -n 5
	ls -l $(DEMO)/WClientdat/map $(DEMO)/WClientdat/wav

# Pictures of the three windows and the viewer with sample content for the README, and one of
# the English interface.
# The main window and the conversion window of orvo-desktop.exe are drawn under Wine, with its
# windows platform on a virtual screen (Xvfb) and Qt's FreeType font engine: Wine's own drawing
# of WenQuanYi Zen Hei loses strokes (hyphens, the tops of glyphs) that Windows' fonts keep.
screenshots: deps build windows
	mkdir -p docs/screenshots
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/orvo-desktop --lang zh_CN --screenshot docs/screenshots
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/orvo-desktop --lang en --screenshot docs/screenshots
	rm -rf $(WINBUILD)/screenshots && mkdir -p $(WINBUILD)/screenshots
	$(WINE_ENV) scripts/wine-run.sh $(WINE_TIMEOUT) --start
	$(WINE_ENV) xvfb-run -a -s "-screen 0 1280x1024x24" scripts/wine-run.sh $(WINE_TIMEOUT) \
	  $(WINBUILD)/orvo-desktop.exe -platform windows:fontengine=freetype --lang zh_CN --screenshot $(WINBUILD)/screenshots
	cp $(WINBUILD)/screenshots/main-window.png docs/screenshots/windows-main-window.png
	cp $(WINBUILD)/screenshots/conversion-window.png docs/screenshots/windows-conversion-window.png

$(BENCHDIR)/build.ninja:
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVO_BENCH=ON -DORVO_TESTS=OFF

bench: deps $(BENCHDIR)/build.ninja
	cmake --build $(BENCHDIR) -j $(JOBS)
	@for b in $(BENCHDIR)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

$(FUZZDIR)/build.ninja:
	CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVO_FUZZ=ON

fuzz: deps $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS)
	@for f in $(FUZZDIR)/fuzz/*_fuzz; do \
	  name=$$(basename $$f _fuzz); mkdir -p $(FUZZDIR)/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=2048 $(FUZZDIR)/corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN) $(BENCHDIR) $(FUZZDIR) $(WINBUILD)
