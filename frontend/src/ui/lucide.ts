// Every lucide drawing the page uses goes through this module, so they all
// load as one chunk: imported one by one they became a chunk each, and a page
// paid a request for every icon it drew. Type imports come from lucide-react.
import {
  Activity as ActivityDrawing,
  Airplay as AirplayDrawing,
  AlarmClock as AlarmClockDrawing,
  AlertTriangle as AlertTriangleDrawing,
  AlignLeft as AlignLeftDrawing,
  AppWindow as AppWindowDrawing,
  Archive as ArchiveDrawing,
  ArrowDown as ArrowDownDrawing,
  ArrowLeft as ArrowLeftDrawing,
  ArrowLeftRight as ArrowLeftRightDrawing,
  ArrowRightLeft as ArrowRightLeftDrawing,
  ArrowUp as ArrowUpDrawing,
  AtSign as AtSignDrawing,
  Award as AwardDrawing,
  Battery as BatteryDrawing,
  BatteryCharging as BatteryChargingDrawing,
  Bell as BellDrawing,
  BellOff as BellOffDrawing,
  BellRing as BellRingDrawing,
  Book as BookDrawing,
  BookOpen as BookOpenDrawing,
  Bookmark as BookmarkDrawing,
  BookmarkCheck as BookmarkCheckDrawing,
  Bot as BotDrawing,
  Boxes as BoxesDrawing,
  Braces as BracesDrawing,
  Brain as BrainDrawing,
  Briefcase as BriefcaseDrawing,
  Bug as BugDrawing,
  Calculator as CalculatorDrawing,
  Calendar as CalendarDrawing,
  CalendarDays as CalendarDaysDrawing,
  Camera as CameraDrawing,
  Car as CarDrawing,
  ChartPie as ChartPieDrawing,
  Check as CheckDrawing,
  CheckCircle2 as CheckCircle2Drawing,
  CheckSquare as CheckSquareDrawing,
  ChevronDown as ChevronDownDrawing,
  ChevronLeft as ChevronLeftDrawing,
  ChevronRight as ChevronRightDrawing,
  ChevronUp as ChevronUpDrawing,
  ChevronsLeft as ChevronsLeftDrawing,
  ChevronsRight as ChevronsRightDrawing,
  Clipboard as ClipboardDrawing,
  ClipboardCheck as ClipboardCheckDrawing,
  ClipboardPaste as ClipboardPasteDrawing,
  ClipboardType as ClipboardTypeDrawing,
  Clock as ClockDrawing,
  Cloud as CloudDrawing,
  CloudRain as CloudRainDrawing,
  CloudSun as CloudSunDrawing,
  Code as CodeDrawing,
  Coffee as CoffeeDrawing,
  Columns3 as Columns3Drawing,
  Compass as CompassDrawing,
  Construction as ConstructionDrawing,
  Copy as CopyDrawing,
  Cpu as CpuDrawing,
  CreditCard as CreditCardDrawing,
  Database as DatabaseDrawing,
  DollarSign as DollarSignDrawing,
  Download as DownloadDrawing,
  Droplets as DropletsDrawing,
  Eraser as EraserDrawing,
  ExternalLink as ExternalLinkDrawing,
  Eye as EyeDrawing,
  EyeOff as EyeOffDrawing,
  File as FileDrawing,
  FileSearch as FileSearchDrawing,
  FileSpreadsheet as FileSpreadsheetDrawing,
  FileText as FileTextDrawing,
  Film as FilmDrawing,
  FingerprintPattern as FingerprintPatternDrawing,
  Flag as FlagDrawing,
  Flame as FlameDrawing,
  Folder as FolderDrawing,
  FolderInput as FolderInputDrawing,
  FolderOpen as FolderOpenDrawing,
  FolderTree as FolderTreeDrawing,
  Fuel as FuelDrawing,
  Gamepad2 as Gamepad2Drawing,
  Gauge as GaugeDrawing,
  Gift as GiftDrawing,
  GitBranch as GitBranchDrawing,
  Globe as GlobeDrawing,
  Gpu as GpuDrawing,
  Grape as GrapeDrawing,
  GripVertical as GripVerticalDrawing,
  HardDrive as HardDriveDrawing,
  Hash as HashDrawing,
  Headphones as HeadphonesDrawing,
  Heart as HeartDrawing,
  HelpCircle as HelpCircleDrawing,
  Hourglass as HourglassDrawing,
  House as HouseDrawing,
  Image as ImageDrawing,
  Inbox as InboxDrawing,
  Key as KeyDrawing,
  Keyboard as KeyboardDrawing,
  Languages as LanguagesDrawing,
  Laptop as LaptopDrawing,
  LayoutGrid as LayoutGridDrawing,
  Leaf as LeafDrawing,
  Library as LibraryDrawing,
  Lightbulb as LightbulbDrawing,
  Link as LinkDrawing,
  List as ListDrawing,
  ListChecks as ListChecksDrawing,
  ListVideo as ListVideoDrawing,
  Loader as LoaderDrawing,
  Lock as LockDrawing,
  Mail as MailDrawing,
  Map as MapDrawing,
  MapPin as MapPinDrawing,
  Maximize2 as Maximize2Drawing,
  Megaphone as MegaphoneDrawing,
  MemoryStick as MemoryStickDrawing,
  MessageSquare as MessageSquareDrawing,
  Mic as MicDrawing,
  Minus as MinusDrawing,
  MonitorPlay as MonitorPlayDrawing,
  MonitorSmartphone as MonitorSmartphoneDrawing,
  Moon as MoonDrawing,
  MoreHorizontal as MoreHorizontalDrawing,
  Music as MusicDrawing,
  Newspaper as NewspaperDrawing,
  NotebookPen as NotebookPenDrawing,
  Package as PackageDrawing,
  Palette as PaletteDrawing,
  Paperclip as PaperclipDrawing,
  Pause as PauseDrawing,
  Pencil as PencilDrawing,
  PencilLine as PencilLineDrawing,
  Phone as PhoneDrawing,
  PictureInPicture2 as PictureInPicture2Drawing,
  Pin as PinDrawing,
  PinOff as PinOffDrawing,
  Plane as PlaneDrawing,
  Play as PlayDrawing,
  Plus as PlusDrawing,
  Presentation as PresentationDrawing,
  Puzzle as PuzzleDrawing,
  QrCode as QrCodeDrawing,
  Radio as RadioDrawing,
  Redo2 as Redo2Drawing,
  RefreshCw as RefreshCwDrawing,
  Repeat as RepeatDrawing,
  Rocket as RocketDrawing,
  RotateCcw as RotateCcwDrawing,
  Rss as RssDrawing,
  Search as SearchDrawing,
  Send as SendDrawing,
  Server as ServerDrawing,
  Settings as SettingsDrawing,
  Settings2 as Settings2Drawing,
  Shield as ShieldDrawing,
  ShieldAlert as ShieldAlertDrawing,
  ShoppingCart as ShoppingCartDrawing,
  Sigma as SigmaDrawing,
  SkipForward as SkipForwardDrawing,
  Smile as SmileDrawing,
  Sparkles as SparklesDrawing,
  Square as SquareDrawing,
  SquarePen as SquarePenDrawing,
  Star as StarDrawing,
  Store as StoreDrawing,
  Sun as SunDrawing,
  Tag as TagDrawing,
  Target as TargetDrawing,
  Terminal as TerminalDrawing,
  Text as TextDrawing,
  Thermometer as ThermometerDrawing,
  Timer as TimerDrawing,
  Trash2 as Trash2Drawing,
  TrendingUp as TrendingUpDrawing,
  Trophy as TrophyDrawing,
  Tv as TvDrawing,
  Undo2 as Undo2Drawing,
  User as UserDrawing,
  UserRound as UserRoundDrawing,
  Users as UsersDrawing,
  Volume2 as Volume2Drawing,
  VolumeX as VolumeXDrawing,
  Wallet as WalletDrawing,
  Webhook as WebhookDrawing,
  Wifi as WifiDrawing,
  Wrench as WrenchDrawing,
  X as XDrawing,
  Zap as ZapDrawing,
} from "lucide-react";

export const Activity = ActivityDrawing;
export const Airplay = AirplayDrawing;
export const AlarmClock = AlarmClockDrawing;
export const AlertTriangle = AlertTriangleDrawing;
export const AlignLeft = AlignLeftDrawing;
export const AppWindow = AppWindowDrawing;
export const Archive = ArchiveDrawing;
export const ArrowDown = ArrowDownDrawing;
export const ArrowLeft = ArrowLeftDrawing;
export const ArrowLeftRight = ArrowLeftRightDrawing;
export const ArrowRightLeft = ArrowRightLeftDrawing;
export const ArrowUp = ArrowUpDrawing;
export const AtSign = AtSignDrawing;
export const Award = AwardDrawing;
export const Battery = BatteryDrawing;
export const BatteryCharging = BatteryChargingDrawing;
export const Bell = BellDrawing;
export const BellOff = BellOffDrawing;
export const BellRing = BellRingDrawing;
export const Book = BookDrawing;
export const BookOpen = BookOpenDrawing;
export const Bookmark = BookmarkDrawing;
export const BookmarkCheck = BookmarkCheckDrawing;
export const Bot = BotDrawing;
export const Boxes = BoxesDrawing;
export const Braces = BracesDrawing;
export const Brain = BrainDrawing;
export const Briefcase = BriefcaseDrawing;
export const Bug = BugDrawing;
export const Calculator = CalculatorDrawing;
export const Calendar = CalendarDrawing;
export const CalendarDays = CalendarDaysDrawing;
export const Camera = CameraDrawing;
export const Car = CarDrawing;
export const ChartPie = ChartPieDrawing;
export const Check = CheckDrawing;
export const CheckCircle2 = CheckCircle2Drawing;
export const CheckSquare = CheckSquareDrawing;
export const ChevronDown = ChevronDownDrawing;
export const ChevronLeft = ChevronLeftDrawing;
export const ChevronRight = ChevronRightDrawing;
export const ChevronUp = ChevronUpDrawing;
export const ChevronsLeft = ChevronsLeftDrawing;
export const ChevronsRight = ChevronsRightDrawing;
export const Clipboard = ClipboardDrawing;
export const ClipboardCheck = ClipboardCheckDrawing;
export const ClipboardPaste = ClipboardPasteDrawing;
export const ClipboardType = ClipboardTypeDrawing;
export const Clock = ClockDrawing;
export const Cloud = CloudDrawing;
export const CloudRain = CloudRainDrawing;
export const CloudSun = CloudSunDrawing;
export const Code = CodeDrawing;
export const Coffee = CoffeeDrawing;
export const Columns3 = Columns3Drawing;
export const Compass = CompassDrawing;
export const Construction = ConstructionDrawing;
export const Copy = CopyDrawing;
export const Cpu = CpuDrawing;
export const CreditCard = CreditCardDrawing;
export const Database = DatabaseDrawing;
export const DollarSign = DollarSignDrawing;
export const Download = DownloadDrawing;
export const Droplets = DropletsDrawing;
export const Eraser = EraserDrawing;
export const ExternalLink = ExternalLinkDrawing;
export const Eye = EyeDrawing;
export const EyeOff = EyeOffDrawing;
export const File = FileDrawing;
export const FileSearch = FileSearchDrawing;
export const FileSpreadsheet = FileSpreadsheetDrawing;
export const FileText = FileTextDrawing;
export const Film = FilmDrawing;
export const FingerprintPattern = FingerprintPatternDrawing;
export const Flag = FlagDrawing;
export const Flame = FlameDrawing;
export const Folder = FolderDrawing;
export const FolderInput = FolderInputDrawing;
export const FolderOpen = FolderOpenDrawing;
export const FolderTree = FolderTreeDrawing;
export const Fuel = FuelDrawing;
export const Gamepad2 = Gamepad2Drawing;
export const Gauge = GaugeDrawing;
export const Gift = GiftDrawing;
export const GitBranch = GitBranchDrawing;
export const Globe = GlobeDrawing;
export const Gpu = GpuDrawing;
export const Grape = GrapeDrawing;
export const GripVertical = GripVerticalDrawing;
export const HardDrive = HardDriveDrawing;
export const Hash = HashDrawing;
export const Headphones = HeadphonesDrawing;
export const Heart = HeartDrawing;
export const HelpCircle = HelpCircleDrawing;
export const Hourglass = HourglassDrawing;
export const House = HouseDrawing;
export const Image = ImageDrawing;
export const Inbox = InboxDrawing;
export const Key = KeyDrawing;
export const Keyboard = KeyboardDrawing;
export const Languages = LanguagesDrawing;
export const Laptop = LaptopDrawing;
export const LayoutGrid = LayoutGridDrawing;
export const Leaf = LeafDrawing;
export const Library = LibraryDrawing;
export const Lightbulb = LightbulbDrawing;
export const Link = LinkDrawing;
export const List = ListDrawing;
export const ListChecks = ListChecksDrawing;
export const ListVideo = ListVideoDrawing;
export const Loader = LoaderDrawing;
export const Lock = LockDrawing;
export const Mail = MailDrawing;
export const Map = MapDrawing;
export const MapPin = MapPinDrawing;
export const Maximize2 = Maximize2Drawing;
export const Megaphone = MegaphoneDrawing;
export const MemoryStick = MemoryStickDrawing;
export const MessageSquare = MessageSquareDrawing;
export const Mic = MicDrawing;
export const Minus = MinusDrawing;
export const MonitorPlay = MonitorPlayDrawing;
export const MonitorSmartphone = MonitorSmartphoneDrawing;
export const Moon = MoonDrawing;
export const MoreHorizontal = MoreHorizontalDrawing;
export const Music = MusicDrawing;
export const Newspaper = NewspaperDrawing;
export const NotebookPen = NotebookPenDrawing;
export const Package = PackageDrawing;
export const Palette = PaletteDrawing;
export const Paperclip = PaperclipDrawing;
export const Pause = PauseDrawing;
export const Pencil = PencilDrawing;
export const PencilLine = PencilLineDrawing;
export const Phone = PhoneDrawing;
export const PictureInPicture2 = PictureInPicture2Drawing;
export const Pin = PinDrawing;
export const PinOff = PinOffDrawing;
export const Plane = PlaneDrawing;
export const Play = PlayDrawing;
export const Plus = PlusDrawing;
export const Presentation = PresentationDrawing;
export const Puzzle = PuzzleDrawing;
export const QrCode = QrCodeDrawing;
export const Radio = RadioDrawing;
export const Redo2 = Redo2Drawing;
export const RefreshCw = RefreshCwDrawing;
export const Repeat = RepeatDrawing;
export const Rocket = RocketDrawing;
export const RotateCcw = RotateCcwDrawing;
export const Rss = RssDrawing;
export const Search = SearchDrawing;
export const Send = SendDrawing;
export const Server = ServerDrawing;
export const Settings = SettingsDrawing;
export const Settings2 = Settings2Drawing;
export const Shield = ShieldDrawing;
export const ShieldAlert = ShieldAlertDrawing;
export const ShoppingCart = ShoppingCartDrawing;
export const Sigma = SigmaDrawing;
export const SkipForward = SkipForwardDrawing;
export const Smile = SmileDrawing;
export const Sparkles = SparklesDrawing;
export const Square = SquareDrawing;
export const SquarePen = SquarePenDrawing;
export const Star = StarDrawing;
export const Store = StoreDrawing;
export const Sun = SunDrawing;
export const Tag = TagDrawing;
export const Target = TargetDrawing;
export const Terminal = TerminalDrawing;
export const Text = TextDrawing;
export const Thermometer = ThermometerDrawing;
export const Timer = TimerDrawing;
export const Trash2 = Trash2Drawing;
export const TrendingUp = TrendingUpDrawing;
export const Trophy = TrophyDrawing;
export const Tv = TvDrawing;
export const Undo2 = Undo2Drawing;
export const User = UserDrawing;
export const UserRound = UserRoundDrawing;
export const Users = UsersDrawing;
export const Volume2 = Volume2Drawing;
export const VolumeX = VolumeXDrawing;
export const Wallet = WalletDrawing;
export const Webhook = WebhookDrawing;
export const Wifi = WifiDrawing;
export const Wrench = WrenchDrawing;
export const X = XDrawing;
export const Zap = ZapDrawing;
