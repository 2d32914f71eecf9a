// The English texts of changing a project's Unity version; the English
// catalogue carries them, and so does every other language's.
export const UNITY_CHANGE_TEXTS: Record<string, string> = {
  'projects:manage:dialog:unity migrate header': 'Unity Migration',
  'projects:manage:dialog:unity change version header': 'Change Unity Version',
  'projects:manage:dialog:exact version unity not found for patch migration description':
    'We could not find exact recommended version of Unity 2022 for patch migration.<br>Please install Unity {{unity}} with Unity Hub and restart Orvandel.',
  'projects:dialog:migrate unity2022 patch description': 'The project will be migrated to Unity {{unity}}.',
  'projects:button:change unity version': 'Change Unity Version',
  'projects:manage:dialog:unity migrate finalizing...': 'Launching Unity {{unity}} in background to finalize the migration...',
  'projects:toast:unity migrated': 'The project was migrated to Unity {{unity}}',
  'projects:toast:unity exits with non-zero': 'Unity exited with non-zero code.',
  'projects:toast:unreadable unity version': 'The Unity version of the project ({{unity}}) cannot be read.',
  'projects:manage:dialog:downgrade major':
    "You're downgrading Unity to another major version. This is unsupported operation by Unity and would break your project.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
  'projects:manage:dialog:downgrade minor':
    "You're downgrading Unity version. This is unsupported operation by Unity and may break your project.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
  'projects:manage:dialog:downgrade minor viroze unsupported':
    "You're downgrading Unity version. This is unsupported operation by Unity and may break your project.<br/>Backup project before proceeding this.<br/>In addition, you will use VIRoze unsupported Unity version, so you will not able to upload your contents to VIRoze after downgrade.<br/>Do you want to continue?",
  'projects:manage:dialog:upgrade minor':
    "You're upgrading Unity version. This may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
  'projects:manage:dialog:upgrade minor viroze unsupported':
    "You're upgrading Unity version. This may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>In addition, you will use VIRoze unsupported Unity version, so you will not able to upload your contents to VIRoze after upgrade.<br/>Do you want to continue?",
  'projects:manage:dialog:upgrade major':
    "You're upgrading Unity major version. This may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
  'projects:manage:dialog:upgrade major viroze supported':
    "You're migrating Unity version. This will upgrade VIRSDK, may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
  'projects:manage:dialog:upgrade major viroze unsupported':
    "You're migrating Unity version. This will upgrade VIRSDK, may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>In addition, you will use VIRoze unsupported Unity version, so you will not able to upload your contents to VIRoze after upgrade.<br/>Do you want to continue?",
  'projects:manage:dialog:changing china releases':
    "You're changing Unity version between China releases. This may change your scripts and Library might be rebuilt.<br/>Backup project before proceeding this.<br/>Do you want to continue?",
};
