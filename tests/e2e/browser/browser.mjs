// Shared by the browser tests: the pictures of the route table and how
// Chromium is started here (Debian's build, never one that playwright fetches).
export const IMAGES = [
  'tbw_bg.png', 'tbw_checkedfolder.png', 'tbw_openfolder.png', 'tbw_quit.png', 'tbw_welcome.png',
  'tbw_send.png', 'tbw_ticksuccess.png', 'eloge-merite-IA.png', 'illustration-parametre-theme.png',
  'tbw_tickwrong.png', 'tbw_top_bg.png', 'logo6_tollerbankwood.png', 'crypto_lock_illu_marlowquint.png',
];

// playwright gives every launch a new, empty profile folder of its own.
export function launchChromium(chromium) {
  return chromium.launch({
    executablePath: process.env.BW_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}
