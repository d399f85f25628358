# Set-up and everyday commands. `make run` and `make test` work on a fresh
# Debian 12 machine as root: each installs the Debian packages it needs first.

BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
SUDO    := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages the build and the tests need.
BUILD_DEPS := cmake make g++ pkg-config gettext libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev \
              fonts-arphic-uming qt6-translations-l10n emscripten
# The Debian packages: CPack's DEB generator finds the libraries each
# program needs with dpkg-shlibdeps and tells programs from data with file.
DEB_DEPS   := $(BUILD_DEPS) dpkg-dev file
# The tests also render pages in Chromium (driven from Python, and the browser
# page from Node: see deps-web), build the sanitizer and libFuzzer builds with
# clang, check the Debian packages, and mount a FUSE file system (bindfs),
# which keeps no unnamed files, for the fault table.
TEST_DEPS  := $(DEB_DEPS) chromium python3 clang-14 libclang-rt-14-dev locales libc-l10n acl attr \
              lintian desktop-file-utils appstream man-db groff-base bindfs

# The locales the command-line tests speak in: English and Simplified Chinese
# (the GBK one they build privately).
TEST_LOCALES := en_US.UTF-8 zh_CN.UTF-8

.PHONY: all build run test install deb deps-build deps-deb deps-test deps-web locales po clean demo

all: build

define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps-build:
	$(call install_missing,$(BUILD_DEPS))

deps-deb:
	$(call install_missing,$(DEB_DEPS))

deps-test:
	$(call install_missing,$(TEST_DEPS))

# The browser page's tests run under Node with playwright-core, pinned in
# tests/web/package-lock.json. Node is often there already, from another
# source than Debian; Debian's nodejs and npm come only when it is not.
# `npm ci` installs the lock into tests/web/node_modules when that is missing
# or holds another lock; scripts stay off, so nothing fetches a browser (the
# tests use Debian's chromium).
WEB_TESTS := tests/web
deps-web: deps-test
	@need=""; \
	command -v node >/dev/null 2>&1 || need="nodejs"; \
	command -v npm >/dev/null 2>&1 || need="$$need npm"; \
	if [ -n "$$need" ]; then \
	  echo "Installing:" $$need; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$need; \
	fi
	@cmp -s $(WEB_TESTS)/package-lock.json $(WEB_TESTS)/node_modules/.installed-lock.json || { \
	  echo "Installing the browser tests' packages (npm ci in $(WEB_TESTS))"; \
	  cd $(WEB_TESTS) && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund && \
	  cp package-lock.json node_modules/.installed-lock.json; }

# Each missing test locale compiled into the system's locale archive; one
# already there is left alone (`locale -a` spells UTF-8 as utf8).
locales: deps-test
	@for l in $(TEST_LOCALES); do \
	  listed=$$(echo "$$l" | sed 's/UTF-8$$/utf8/'); \
	  locale -a 2>/dev/null | grep -qixF "$$listed" && continue; \
	  echo "Generating the locale $$l"; \
	  $(SUDO) localedef -i "$${l%%.*}" -c -f "$${l#*.}" "$$l" || true; \
	  locale -a 2>/dev/null | grep -qixF "$$listed" || { echo "cannot generate the locale $$l" >&2; exit 1; }; \
	done

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: deps-build $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The desktop program when there is a display, else the command-line demo.
run: build
	@scripts/run-gui.sh $(BUILD)

demo: build
	@scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# tarvik and tarvik-gui, in $(BUILD)/packages.
deb: deps-deb build
	cpack --config $(BUILD)/CPackConfig.cmake

test: deps-test deps-web locales $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	JOBS=$(JOBS) scripts/proof.sh
	scripts/check-packages.sh $(BUILD)

# After adding or changing an English text: its entry in every catalog, to be
# translated there (new ones come empty and fail the catalog test until then).
po:
	mkdir -p $(BUILD)
	po/extract.sh $(BUILD)/tarvik.pot
	msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-location --no-wrap po/zh_CN.po $(BUILD)/tarvik.pot

clean:
	rm -rf $(BUILD)
