# Wraps CMake. `make run` builds and shows the tool at work; `make test` runs every test,
# then the same tests under AddressSanitizer + UndefinedBehaviorSanitizer.

PACKAGES := g++ cmake ninja-build pkg-config zlib1g-dev nettle-dev libcli11-dev \
            libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev libpng-dev \
            qt6-base-dev qt6-l10n-tools qt6-translations-l10n qt6-qpa-plugins fonts-wqy-zenhei xvfb xauth \
            clang-format desktop-file-utils dpkg-dev \
            g++-mingw-w64-x86-64-posix libz-mingw-w64-dev mingw-w64-tools wine wine64 m4 googletest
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

# The command line for Windows, cross-built with MinGW-w64: build-win/orvo.exe, static, importing
# only system DLLs. Static nettle, libpng and GoogleTest are built once into $(WINDEPS).
$(WINBUILD)/build.ninja:
	scripts/windows-deps.sh $(WINDEPS) $(TOOLCHAIN)
	cmake -S . -B $(WINBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release \
	  -DORVO_WINDOWS_DEPS=$(abspath $(WINDEPS))

windows: deps $(WINBUILD)/build.ninja
	scripts/windows-deps.sh $(WINDEPS) $(TOOLCHAIN)
	cmake --build $(WINBUILD) -j $(JOBS)

# The unit tests under Wine, as one process, then the same commands through both programs.
windows-test: windows build
	@# A new Wine folder is set up by its first program; the tests start once that is done.
	$(WINE_ENV) wineboot -i >/dev/null 2>&1 || true
	$(WINE_ENV) wineserver -w
	$(WINE_ENV) wine $(WINBUILD)/orvo_tests.exe --gtest_brief=1
	$(WINE_ENV) scripts/compare-windows.sh $(BUILD)/orvo $(WINBUILD)/orvo.exe $(WINBUILD)/compare

# orvo-<version>-win64.zip: the program, the README and the licences of what is built into it.
WINDIST := $(WINBUILD)/orvo-$(VERSION)-win64
dist-windows: windows
	rm -rf $(WINDIST) $(WINDIST).zip && mkdir -p $(WINDIST)/licences
	x86_64-w64-mingw32-strip -o $(WINDIST)/orvo.exe $(WINBUILD)/orvo.exe
	cp README.md $(WINDIST)/README.md
	cp /usr/share/doc/libnettle8/copyright $(WINDIST)/licences/nettle.txt
	cp /usr/share/doc/libpng16-16/copyright $(WINDIST)/licences/libpng.txt
	cp /usr/share/doc/libz-mingw-w64/copyright $(WINDIST)/licences/zlib.txt
	cp /usr/share/doc/libcli11-dev/copyright $(WINDIST)/licences/CLI11.txt
	cp /usr/share/doc/mingw-w64-common/copyright $(WINDIST)/licences/mingw-w64-runtime.txt
	cp /usr/share/doc/gcc-mingw-w64-base/copyright $(WINDIST)/licences/gcc-runtime.txt
	cp /usr/share/common-licenses/LGPL-3 $(WINDIST)/licences/LGPL-3.txt
	cp /usr/share/common-licenses/GPL-2 $(WINDIST)/licences/GPL-2.txt
	cp /usr/share/common-licenses/GPL-3 $(WINDIST)/licences/GPL-3.txt
	cd $(WINBUILD) && cmake -E tar cf orvo-$(VERSION)-win64.zip --format=zip orvo-$(VERSION)-win64
	@echo "$(WINDIST).zip"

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
screenshots: deps build
	mkdir -p docs/screenshots
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/orvo-desktop --lang zh_CN --screenshot docs/screenshots
	QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/orvo-desktop --lang en --screenshot docs/screenshots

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
