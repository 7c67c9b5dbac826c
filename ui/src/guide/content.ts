// The guide's content: the getting-started tour, the articles and the example prompts. It is
// part of the pages, so the tour and the articles work without the server.
//
// The search matches every word of a query inside an article's whole text, so the wording
// keeps a few promises: only the music article names the music service, and the fragment
// "mic" (as in microphone) appears only in the voice, desktop and troubleshooting articles.

export interface GuideStep {
  title: string;
  text: string;
  topic: string;
  action?: string;
  label?: string;
}

export interface GuidePrompt {
  label: string;
  text: string;
}

export interface GuideTopic {
  id: string;
  title: string;
  category: string;
  route: string;
  summary: string;
  paragraphs: string[];
  steps: string[];
  tip: string;
  example: string;
}

export interface GuideContent {
  version: number;
  edition: string;
  tagline: string;
  introduction: string;
  steps: GuideStep[];
  prompts: GuidePrompt[];
  topics: GuideTopic[];
}

export const KelvoGuideContent: GuideContent = {
  version: 1,
  edition: "October 2026",
  tagline: "A little more headspace.",
  introduction:
    "Kelvo is a personal assistant that helps you plan, research, write and follow through. The web workspace holds your conversations, profile, connections and records; the desktop companion keeps Kelvo one shortcut away, with talking, notes and quick help on this computer.",
  steps: [
    {
      title: "Make room for what matters",
      text: "Start with one useful job, such as planning today or preparing a reply. You can leave this tour at any time and pick it up again from Guide.",
      topic: "start",
    },
    {
      title: "Make Kelvo yours",
      text: "Your profile tells Kelvo your name, timezone, languages, work context and the personality you like. Settings hold the model and the voice Kelvo answers with.",
      topic: "profile",
      action: "profile",
      label: "Open Profile",
    },
    {
      title: "Connect only what you need",
      text: "Connections are optional: add a service when a task needs it and leave the rest. Some connections need an administrator to switch them on first.",
      topic: "connections",
      action: "connections",
      label: "Explore Connections",
    },
    {
      title: "Stay in control",
      text: "Read the details before you approve an action. Each tool has a permission level (Read, Prepare, Trusted or Ask first), and you can stop a reply or a run whenever you want.",
      topic: "control",
      action: "permissions",
      label: "Review Permissions",
    },
    {
      title: "Choose how you talk",
      text: "Type or talk, on the web and on desktop. On desktop, begin with push-to-talk; the wake-word and hands-free modes are there when you are ready.",
      topic: "voice",
      action: "settings",
      label: "Open Settings",
    },
    {
      title: "Try your first conversation",
      text: "Choose an example below. It goes into your message box so you can review it, change it and send it when you are ready.",
      topic: "chat",
    },
  ],
  prompts: [
    {
      label: "Plan my day",
      text: "Help me plan my day. Ask about my three priorities, fixed commitments and available time before suggesting a schedule.",
    },
    {
      label: "Prepare a meeting",
      text: "Help me prepare a meeting agenda. Ask who is attending, what we need to decide and how much time we have.",
    },
    {
      label: "Research a decision",
      text: "Help me compare options for a decision. First ask about my goals, constraints and what evidence I need.",
    },
    {
      label: "Draft a follow-up",
      text: "Help me draft a concise follow-up message. Ask about the recipient, our last conversation and the outcome I want. Keep it as a draft.",
    },
  ],
  topics: [
    {
      id: "start",
      title: "Start here",
      category: "Essentials",
      route: "chat",
      summary: "From sign-in to your first useful conversation.",
      paragraphs: [
        "Sign in with the email address and password of your Kelvo account. If your organisation runs its own server, enter its address once; Kelvo remembers it.",
        "The first time, Kelvo asks a few profile questions: what to call you, where you work from and what you are working on. Short answers are enough, and you can change them later.",
        "Then ask for one real thing you need today. Kelvo asks back when something is unclear, so a plain sentence is a good start.",
      ],
      steps: [
        "Sign in with your account.",
        "Answer the short profile questions.",
        "Type one request you actually need.",
        "Refine the answer with a follow-up.",
      ],
      tip: "Begin with a task that would take you ten minutes; you will see quickly where Kelvo helps most.",
      example: "Help me turn these notes into a short plan for this week.",
    },
    {
      id: "chat",
      title: "Chat, context and attachments",
      category: "Essentials",
      route: "chat",
      summary: "Ask, refine and return to your work.",
      paragraphs: [
        "Good requests say what you want, who it is for and what a good result looks like. Add the details you would give a colleague.",
        "Your conversations are kept in History, so you can return to them. Stop a reply that goes the wrong way, copy a useful one, or ask Kelvo to regenerate the latest answer.",
        "Attach documents, images or links for context: up to 5 files and 5 links per message, 5 MB per image, 10 MB per other file and 20 MB in all.",
      ],
      steps: [
        "Say what you want and who it is for.",
        "Attach the files or links Kelvo should read.",
        "Stop, copy or regenerate as needed.",
        "Reopen earlier conversations from History.",
      ],
      tip: "When an answer is close but not right, say what to change instead of starting over.",
      example: "Summarise the attached report in five bullet points for my manager.",
    },
    {
      id: "profile",
      title: "Profile and personalisation",
      category: "Essentials",
      route: "profile",
      summary: "Set the context and communication style Kelvo uses.",
      paragraphs: [
        "Your profile holds your name, timezone, languages, work context and the personality you prefer, from brief and direct to warm and detailed.",
        "Keep it current: a new role, project or schedule changes what a helpful answer looks like.",
        "Settings choose the model Kelvo thinks with and the voice it answers in.",
        "You can also give Kelvo your own 3D character, colours and icon; every window follows them.",
      ],
      steps: [
        "Open Profile in the web workspace.",
        "Fill in your work context and timezone.",
        "Pick the personality and languages you like.",
        "Upload a character or pick colours under Appearance.",
      ],
      tip: "A sentence about what you are focused on this month does more than a long biography.",
      example: "Based on my profile, what should you know about how I like to work?",
    },
    {
      id: "control",
      title: "Approvals, permissions and runs",
      category: "Essentials",
      route: "permissions",
      summary: "Understand what Kelvo may do and track what happened.",
      paragraphs: [
        "Every tool has a trust level: Read looks things up, Prepare drafts without sending, Trusted acts on its own, and Ask first waits for you each time.",
        "An approval covers one exact action. Read what will be sent or changed, then approve or decline it; nothing else is allowed by it.",
        "Activity and runs show what Kelvo did, when and with which tool, so you can check the result or stop work in progress.",
      ],
      steps: [
        "Open Permissions in the web workspace.",
        "Set each tool to the level you are comfortable with.",
        "Read the details on every approval card.",
        "Review past work under Activity.",
      ],
      tip: "Start strict with Ask first and relax a tool only once you trust how it is used.",
      example: "Which of my tools can act without asking me first?",
    },
    {
      id: "connections",
      title: "Connections and provider setup",
      category: "Setup",
      route: "connections",
      summary: "Bring supported services into your workflow.",
      paragraphs: [
        "Connections link Kelvo to the apps you already use. Pick a tile, sign in to the service and choose what Kelvo may reach.",
        "Some apps are built in; others come as ready-made servers an administrator can add for everyone.",
        "Each connection lists its actions. Turn off the ones you never want and set permissions for the rest.",
      ],
      steps: [
        "Open Connections in the web workspace.",
        "Pick the tile of a service you use.",
        "Sign in and grant only what a task needs.",
        "Review the actions it offers.",
      ],
      tip: "Connect one service at a time and try it in a conversation before adding the next.",
      example: "What can you do with the services I have connected?",
    },
    {
      id: "email",
      title: "Email: Gmail, Outlook and Titan",
      category: "Setup",
      route: "connections",
      summary: "Draft, send and read email from the accounts you connect.",
      paragraphs: [
        "Connect a Gmail, Outlook or Titan mailbox to let Kelvo read threads, find messages and prepare replies.",
        "Kelvo writes drafts first. Sending needs your approval of the exact message, recipients included.",
        "With several accounts, choose a default one; you can always name another account in your request.",
      ],
      steps: [
        "Open Connections and pick your mail provider.",
        "Sign in to the mailbox.",
        "Choose the default account.",
        "Ask for a draft and review it before sending.",
      ],
      tip: "Ask for a draft in your own tone by pointing at a message you wrote before.",
      example: "Draft a friendly reply to the latest message from my accountant.",
    },
    {
      id: "music",
      title: "Music: Spotify",
      category: "Setup",
      route: "connections",
      summary: "Play and control music on your computer by voice.",
      paragraphs: [
        "Without any connection, Kelvo can pause, resume and skip what is playing on this computer through the media keys.",
        "Connect a Spotify account for full control: search for songs, albums and playlists, start them on a device and adjust what plays next.",
      ],
      steps: [
        "Try asking Kelvo to pause the music.",
        "Open Connections and pick Spotify.",
        "Sign in to your Spotify account.",
        "Ask for a playlist by name or mood.",
      ],
      tip: "Name the device when several are available, for example the kitchen speaker.",
      example: "Play something calm for focused work.",
    },
    {
      id: "voice",
      title: "Voice on web and desktop",
      category: "Setup",
      route: "settings",
      summary: "Speak naturally with the mode that suits your environment.",
      paragraphs: [
        "On the web, press the microphone button in the message box and speak; Kelvo answers in text and, when you like, aloud.",
        "On desktop, choose push-to-talk, the wake phrase or hands-free in Settings, and pick the microphone and speaker there. The wake phrase is detected on this computer.",
        "The voice Kelvo speaks with comes from the voice providers your server offers. One choice applies on the web and on desktop.",
        "After Kelvo answers it keeps listening for a few seconds. Say “that's all” to end the conversation, or “stop listening” to pause until you press the shortcut or the mic.",
      ],
      steps: [
        "Open Settings on desktop.",
        "Pick a mode, starting with push-to-talk.",
        "Choose your microphone and run the test.",
        "Play a few voices and pick one.",
      ],
      tip: "Hands-free works best in a quiet room; push-to-talk works anywhere.",
      example: "Read me my three most important tasks for today.",
    },
    {
      id: "desktop",
      title: "Your desktop companion",
      category: "Setup",
      route: "settings",
      summary: "Quick access, voice, local controls and updates.",
      paragraphs: [
        "Install the desktop companion and sign in with your account. If your organisation runs its own server, choose Own server and enter its address.",
        "The header shows Kelvo's status, meeting notes, a new conversation, History and Settings. The update bar checks for new versions and installs verified updates.",
        "Computer access is a separate, optional setting: Kelvo can check this computer's health and, with your approval of every command, fix problems.",
        "Settings also hold the microphone and speaker, the talk shortcut, Sign out and Reset this computer, which removes local settings and voice files.",
      ],
      steps: [
        "Sign in on this computer.",
        "Set the talk shortcut you will remember.",
        "Decide whether to allow computer access.",
        "Check for updates from the update bar.",
      ],
      tip: "Keep Kelvo running at log-in so the shortcut always works.",
      example: "Check how much disk space is left on this computer.",
    },
    {
      id: "memory",
      title: "Memory and follow-through",
      category: "Knowledge",
      route: "memory",
      summary: "Review facts, people, projects, tasks and commitments.",
      paragraphs: [
        "Kelvo remembers the facts, people, projects, tasks and commitments that come up in your conversations, so you do not repeat yourself.",
        "Memory is yours to review: correct an entry, remove one you no longer want, or mark a commitment as done.",
        "Ask what is open this week and Kelvo follows through on what you promised.",
      ],
      steps: [
        "Open Memory in the web workspace.",
        "Browse people, projects and tasks.",
        "Correct or delete what is out of date.",
        "Ask Kelvo what is still open.",
      ],
      tip: "Say “remember that…” in a conversation to store something on purpose.",
      example: "What did I promise to do for the team this week?",
    },
    {
      id: "library",
      title: "Library and research",
      category: "Knowledge",
      route: "library",
      summary: "Use documents, links and notes as reusable context.",
      paragraphs: [
        "The library keeps documents, links and notes you import, so Kelvo can use them again in later conversations.",
        "Research requests gather sources, compare them and cite where each point comes from.",
        "Keep material tidy with clear titles; Kelvo finds and quotes it more reliably.",
      ],
      steps: [
        "Open Library in the web workspace.",
        "Import a document or save a link.",
        "Ask a question about it in a conversation.",
        "Check the cited sources.",
      ],
      tip: "Ask for sources with every research answer so you can check them.",
      example: "Research the main options for team scheduling tools and cite your sources.",
    },
    {
      id: "maps",
      title: "Maps and visual planning",
      category: "Knowledge",
      route: "maps",
      summary: "Turn a complex topic into an editable mind map.",
      paragraphs: [
        "Ask for a mind map and Kelvo lays a topic out as branches you can open, edit and rearrange.",
        "Maps help when a subject has many parts: planning a launch, learning a field or comparing paths.",
      ],
      steps: [
        "Ask Kelvo for a mind map of a topic.",
        "Open the map in the web workspace.",
        "Edit, add or move branches.",
        "Ask Kelvo to expand one branch.",
      ],
      tip: "Start broad, then ask Kelvo to go deeper on the branch that matters most.",
      example: "Make a mind map of everything needed to launch our new website.",
    },
    {
      id: "briefs",
      title: "Briefs and daily planning",
      category: "Workflows",
      route: "briefs",
      summary: "Start and finish the day with a useful overview.",
      paragraphs: [
        "Briefs collect your day: meetings, tasks, messages and news that matter. Choose when they arrive; on desktop they appear as notifications and in the main window.",
        "Review a brief, have it read aloud, postpone it, or turn a point into a task.",
      ],
      steps: [
        "Open Briefs in the web workspace.",
        "Choose the morning and evening times.",
        "Pick the topics a brief covers.",
        "Read or listen to the next brief.",
      ],
      tip: "An evening brief that lists tomorrow's first task makes mornings easier.",
      example: "Give me a short overview of today and what to do first.",
    },
    {
      id: "meetings",
      title: "Meetings and notes",
      category: "Workflows",
      route: "meetings",
      summary: "Prepare, capture and review the next steps.",
      paragraphs: [
        "Kelvo can send a note-taking bot to your online meetings and prepare an agenda beforehand.",
        "On desktop, the notes button records a meeting on this computer once everyone has agreed to it; the audio is turned into notes on your server.",
        "Review the notes afterwards: decisions, open questions and next steps with their owners.",
      ],
      steps: [
        "Ask Kelvo to prepare an agenda.",
        "Get consent before recording.",
        "Start notes from the header or the bot.",
        "Review and share the next steps.",
      ],
      tip: "Give the meeting a title when you start notes; it makes them easy to find.",
      example: "List the decisions and next steps from my last meeting.",
    },
    {
      id: "routines",
      title: "Routines and goals",
      category: "Workflows",
      route: "routines",
      summary: "Keep personal habits and business rituals, and track goals you can measure.",
      paragraphs: [
        "Routines repeat on a schedule, from a daily walk to a weekly team review, and keep a streak as you go.",
        "Goals are measurable: set a number and a date, and Kelvo tracks progress as you report it.",
        "The weekly review looks back at routines and goals and suggests what to adjust.",
      ],
      steps: [
        "Open Routines in the web workspace.",
        "Add a routine with its schedule.",
        "Set a goal with a number and a date.",
        "Do the weekly review with Kelvo.",
      ],
      tip: "Small routines you can keep beat ambitious ones you skip.",
      example: "Set up a weekly review every Friday afternoon.",
    },
    {
      id: "automations",
      title: "Automations",
      category: "Workflows",
      route: "automations",
      summary: "Run finite, ordered work with explicit tools and budgets.",
      paragraphs: [
        "An automation is a finite list of steps with the tools it may use and a budget it may not exceed.",
        "Each job shows its state: waiting, running, done, failed or stopped, with the result of every step.",
        "Interrupted work can be resumed or cancelled; nothing runs beyond its budget.",
      ],
      steps: [
        "Open Automations in the web workspace.",
        "Describe the steps in order.",
        "Choose the tools and the budget.",
        "Watch the job and check its result.",
      ],
      tip: "Test an automation once by hand before you schedule it.",
      example: "Every Monday, collect last week's notes into one summary document.",
    },
    {
      id: "business",
      title: "Market intel, news, pricing and content",
      category: "Workflows",
      route: "intel",
      summary: "Monitor travel products and prepare business decisions.",
      paragraphs: [
        "Market intel tracks the travel products and competitors you follow and reports changes.",
        "News gathers the stories relevant to your business and ranks them by importance.",
        "Pricing proposals compare your offers with the market and explain each suggested change.",
        "Content drafts turn findings into posts, newsletters or product pages for you to edit.",
      ],
      steps: [
        "Open Market intel in the web workspace.",
        "Add the products and competitors to follow.",
        "Review the news and pricing proposals.",
        "Ask for a content draft from a finding.",
      ],
      tip: "Approve pricing changes one at a time, with the reasons in front of you.",
      example: "What changed in our competitors' tour prices this month?",
    },
    {
      id: "outreach",
      title: "Cold email",
      category: "Workflows",
      route: "outreach",
      summary: "Find leads and prepare honest cold emails as drafts.",
      paragraphs: [
        "Describe the customers you look for and Kelvo finds leads with the reason each one fits.",
        "Kelvo drafts short, honest emails; nothing is sent until you review and approve it.",
        "Every email carries a compliance footer with your address and an easy way to opt out.",
      ],
      steps: [
        "Open Outreach in the web workspace.",
        "Describe your ideal customer.",
        "Review the leads and drafts.",
        "Approve the emails you want to send.",
      ],
      tip: "Mention one specific, true reason for writing; it works better than flattery.",
      example: "Find ten local hotels that could use our guided tours and draft an introduction.",
    },
    {
      id: "usage",
      title: "Agents, usage and account care",
      category: "Reference",
      route: "usage",
      summary: "Manage capabilities, limits and stored data.",
      paragraphs: [
        "Agents bundle capabilities for a purpose; switch them on or off to shape what Kelvo can do.",
        "Usage is counted in units per day and month; the usage page shows what is left and what costs the most.",
        "Account care covers exporting your data, deleting records and closing the account.",
      ],
      steps: [
        "Open Usage in the web workspace.",
        "Check the units left this month.",
        "Turn agents on or off.",
        "Export or delete data when needed.",
      ],
      tip: "Long research and large attachments use the most units.",
      example: "How much of my monthly usage is left?",
    },
    {
      id: "recipes",
      title: "Four practical ways to use Kelvo",
      category: "Reference",
      route: "chat",
      summary: "Reusable patterns for work and everyday planning.",
      paragraphs: [
        "Morning: ask for today's overview, pick three priorities and block time for the first one.",
        "Meeting: prepare the agenda, take notes, then turn the next steps into tasks with owners.",
        "Decision: list the options, agree on criteria, and ask Kelvo to compare them with sources.",
        "Weekly review: look back at goals and routines, close what is done and plan the next week.",
      ],
      steps: [
        "Pick the pattern that fits your day.",
        "Start it with an example prompt.",
        "Adjust the answer to your situation.",
        "Repeat it until it becomes a habit.",
      ],
      tip: "Save the requests that work well and reuse them word for word.",
      example: "Help me choose three priorities for today and plan time for each.",
    },
    {
      id: "troubleshooting",
      title: "Troubleshooting and shortcuts",
      category: "Reference",
      route: "settings",
      summary: "Recover from common setup and everyday problems.",
      paragraphs: [
        "Sign-in fails: check the server address and your password; on your own server, ask the administrator whether your account is active.",
        "A feature is missing: it may need a connection, a permission or an administrator to switch it on.",
        "Kelvo cannot hear you: pick another microphone in Settings and run the test. No sound: check the speaker choice and that voice replies are on.",
        "Something failed: try again, and if it keeps happening, quit Kelvo from the tray and reopen it.",
        "Keyboard: Ctrl+Shift+Space talks to Kelvo and Ctrl+Shift+M starts or stops meeting notes; Enter sends a message and Shift+Enter adds a new line.",
      ],
      steps: [
        "Check the server address and sign in again.",
        "Test the microphone in Settings.",
        "Check permissions and connections.",
        "Restart Kelvo from the tray.",
      ],
      tip: "Change the talk shortcut in Settings if another app already uses it.",
      example: "Why might my requests to connected services be failing?",
    },
  ],
};
