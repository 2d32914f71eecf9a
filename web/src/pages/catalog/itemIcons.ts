// The icons every package card and row draws, in their light form: the same
// svg elements as the lucide components, built for much less on each mount.
import {
  BookOpen as BookOpenIcon,
  ExternalLink as ExternalLinkIcon,
  FileText as FileTextIcon,
  Globe as GlobeIcon,
  Plus as PlusIcon,
  Trash2 as Trash2Icon,
} from 'lucide-react';
import { lightIcon } from '../../ui/projectControls/lightIcon';

export const BookOpen = lightIcon(BookOpenIcon);
export const ExternalLink = lightIcon(ExternalLinkIcon);
export const FileText = lightIcon(FileTextIcon);
export const Globe = lightIcon(GlobeIcon);
export const Plus = lightIcon(PlusIcon);
export const Trash2 = lightIcon(Trash2Icon);
