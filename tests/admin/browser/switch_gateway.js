// Opens the administration form in headless Chromium, reads which radio button is
// checked, clicks the other one and submits the form.
//
//   node switch_gateway.js FORM_URL [SCREENSHOT.png]
//
// Prints one line "state BEFORE AFTER" (the values "0" or "1" of the checked button
// before and of the button submitted) and exits 0; exits 1 with a message on failure.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

async function main() {
  const [url, screenshot] = process.argv.slice(2);
  if (!url) throw new Error('usage: switch_gateway.js FORM_URL [SCREENSHOT.png]');

  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zebadmin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    timeout: 30000,
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    page.setDefaultTimeout(15000);
    const answer = await page.goto(url);
    if (!answer || answer.status() !== 200) throw new Error(`form answered ${answer && answer.status()}`);

    const off = page.locator('form[name="ZEBAdminForm"] input[name="ZEBEnabled"][value="0"]');
    const on = page.locator('form[name="ZEBAdminForm"] input[name="ZEBEnabled"][value="1"]');
    const offChecked = await off.isChecked();
    const onChecked = await on.isChecked();
    if (offChecked === onChecked) throw new Error('exactly one radio button must be checked');
    const before = onChecked ? '1' : '0';
    const target = onChecked ? off : on;
    await target.click();
    if (!(await target.isChecked())) throw new Error('the clicked radio button is not checked');
    if (screenshot) await page.screenshot({ path: screenshot });

    await Promise.all([
      page.waitForNavigation(),
      page.locator('form[name="ZEBAdminForm"] input[type="submit"]').click(),
    ]);
    const text = await page.textContent('body');
    if (!text.includes('obj.conf successfully modified')) throw new Error(`no success page: ${text}`);
    console.log(`state ${before} ${before === '1' ? '0' : '1'}`);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(`switch_gateway: ${err.message}`);
  process.exit(1);
});
