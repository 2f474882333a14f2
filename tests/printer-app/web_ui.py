#!/usr/bin/python3
"""The printer application's web interface in a real browser (Debian's
chromium through chromedriver and selenium), as a user meets it.

  web_ui.py BASE PRINTER SHOTS LANG [--media SIZE --language VALUE]

Opens the printer's page, its Media page and its Printing Defaults page with
the browser asking for LANG ("en" or "it"), saves a screenshot of each as
SHOTS/printer-app-{status,media,defaults}-LANG.png and checks that each page
shows the texts of LANG (EXPECT below). With --media and --language it also
sets the main roll's media to SIZE on the Media page and the vendor option
wfdrv-language to VALUE on the Printing Defaults page, saving each form as a
user does, and checks that the page shown after saving has the new value.

Prints one line per step; exit status 0 when every step passed, 1 when one
failed, 77 when no browser could be started (the caller skips).
"""
import argparse
import os
import sys

# Texts each page shows in each language: the app's own (its driver, its
# tables) and PAPPL's.
EXPECT = {
    "en": {
        "status": ["Tarvo 9150/9130 Wide Format"],
        "media": ["Main roll", "Quality paper"],
        "defaults": ["Output language", "RTL/GL2", "Filled areas", "Tone curve"],
    },
    "it": {
        "status": ["Tarvo 9150/9130 Wide Format"],
        "media": ["Rullo principale", "Carta di qualità"],
        "defaults": ["Linguaggio di uscita", "RTL/GL2", "Riempimento", "Curva dei toni"],
    },
}


def fail(message):
    print("web_ui: FAIL " + message)
    sys.exit(1)


def browser(lang):
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError as e:
        print("web_ui: no selenium: %s" % e)
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1100,1300", "--lang=" + lang, "--no-first-run",
                "--user-data-dir=" + os.path.join(os.environ.get("TMPDIR", "/tmp"), "chromium-" + lang)):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"intl.accept_languages": lang})
    try:
        return webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    except Exception as e:  # no browser or no driver: the caller skips
        print("web_ui: the browser did not start: %s" % str(e).splitlines()[0])
        sys.exit(77)


def page_text(driver):
    from selenium.webdriver.common.by import By
    return driver.find_element(By.TAG_NAME, "body").text + "\n" + driver.page_source


def expect_texts(driver, lang, page):
    text = page_text(driver)
    for want in EXPECT[lang][page]:
        if want not in text:
            fail("the %s page in %s has no '%s'" % (page, lang, want))


def shot(driver, shots, page, lang):
    path = os.path.join(shots, "printer-app-%s-%s.png" % (page, lang))
    driver.save_screenshot(path)
    print("web_ui: %s page (%s): %s" % (page, lang, path))


def choose(driver, name, value):
    """Selects VALUE in the form's <select name=NAME>; returns its text."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    select = Select(driver.find_element(By.NAME, name))
    select.select_by_value(value)
    return select.first_selected_option.text


def save_form(driver):
    """Presses the form's submit button and waits for the page it gives."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.webdriver.support import expected_conditions as EC
    button = driver.find_element(By.CSS_SELECTOR, "form#form input[type=submit]")
    button.click()
    WebDriverWait(driver, 20).until(EC.staleness_of(button))


def selected(driver, name):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    return Select(driver.find_element(By.NAME, name)).first_selected_option.get_attribute("value")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("base")
    parser.add_argument("printer")
    parser.add_argument("shots")
    parser.add_argument("lang", choices=sorted(EXPECT))
    parser.add_argument("--media")
    parser.add_argument("--language")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    driver = browser(args.lang)
    try:
        base = args.base.rstrip("/") + "/" + args.printer
        driver.get(base + "/")
        if args.printer not in driver.title:
            fail("the printer's page has the title '%s'" % driver.title)
        expect_texts(driver, args.lang, "status")
        shot(driver, args.shots, "status", args.lang)

        driver.get(base + "/media")
        expect_texts(driver, args.lang, "media")
        if args.media:
            text = choose(driver, "ready0-size", args.media)
            print("web_ui: main roll set to %s (%s)" % (args.media, text))
            save_form(driver)
            if selected(driver, "ready0-size") != args.media:
                fail("after saving, the main roll shows %s" % selected(driver, "ready0-size"))
        shot(driver, args.shots, "media", args.lang)

        driver.get(base + "/printing")
        expect_texts(driver, args.lang, "defaults")
        if args.language:
            text = choose(driver, "wfdrv-language", args.language)
            print("web_ui: output language set to %s (%s)" % (args.language, text))
            save_form(driver)
            if selected(driver, "wfdrv-language") != args.language:
                fail("after saving, the output language shows %s" % selected(driver, "wfdrv-language"))
        shot(driver, args.shots, "defaults", args.lang)
    finally:
        driver.quit()
    print("web_ui: PASS")


if __name__ == "__main__":
    main()
